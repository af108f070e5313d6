# The build description's check of the DEBUG_PROPERTY_MASK setting.
add_test(NAME DebugPropertyMaskSetting COMMAND ${ROOT}/Test/Build/check-property-mask.sh)
set_tests_properties(DebugPropertyMaskSetting PROPERTIES TIMEOUT 60 LABELS image)

# The product's GUIDs against the tests' own copy, and the GUID files the
# configure step wrote for the scripts (cmake/QuorlaneGuids.cmake).
add_executable(GuidsTest ${CMAKE_CURRENT_LIST_DIR}/GuidsTest.cpp)
target_include_directories(GuidsTest PRIVATE ${ROOT}/Tools/Host/FfsBuild)
target_compile_definitions(GuidsTest PRIVATE QUORLANE_GUID_DIR="${QUORLANE_GUID_DIR}")
target_link_libraries(GuidsTest PRIVATE quorlane_includes FirmwareImageLib GTest::gtest_main)
gtest_discover_tests(GuidsTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
