# cmake -DSETTING=DEBUG_PROPERTY_MASK|LEVEL_WORD -DVALUE=<value> -P property-mask.cmake:
# prints the checked value as the build description passes it to the
# driver, or fails as a build would.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/Quorlane.cmake)
if(SETTING STREQUAL "LEVEL_WORD")
  quorlane_level_word(WORD "${VALUE}")
else()
  quorlane_debug_property_mask(WORD "${VALUE}")
endif()
message("${WORD}")
