# cmake -DVALUE=<mask> -P property-mask.cmake: prints the checked mask as the
# build description passes it to the driver, or fails as a build would.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Quorlane.cmake)
quorlane_debug_property_mask(MASK "${VALUE}")
message("${MASK}")
