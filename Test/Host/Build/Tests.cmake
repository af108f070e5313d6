# The build description's checks of the DEBUG_PROPERTY_MASK and LEVEL_WORD settings.
add_test(NAME DebugPropertyMaskSetting COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-property-mask.sh)
set_tests_properties(DebugPropertyMaskSetting PROPERTIES TIMEOUT 60 LABELS image)

# The product's GUIDs against the tests' own copy, and the GUID files the
# configure step wrote for the scripts (cmake/QuorlaneGuids.cmake).
add_executable(GuidsTest ${CMAKE_CURRENT_LIST_DIR}/GuidsTest.cpp)
target_compile_definitions(GuidsTest PRIVATE QUORLANE_GUID_DIR="${QUORLANE_GUID_DIR}")
target_link_libraries(GuidsTest PRIVATE quorlane_includes FfsBuildCore GTest::gtest_main)
gtest_discover_tests(GuidsTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# make sign keeps the user's SIGN_KEY/SIGN_CERT for later runs: three
# firmware builds in a scratch build folder.
add_test(NAME SignKeyStaysChosen COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-sign-key.sh)
set_tests_properties(SignKeyStaysChosen PROPERTIES TIMEOUT 300 LABELS "image;slow")

# The Makefile's check of FIRMWARE=<path> (make firmware): one line for a
# folder or a missing path.
add_test(NAME FirmwareSetting COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-firmware-setting.sh)
set_tests_properties(FirmwareSetting PROPERTIES TIMEOUT 60 LABELS image)

# make run LEVEL=... and make sign LEVEL_WORD=...: levels by number or name,
# read by the built settings tool (scripts/level-word.sh).
add_test(NAME LevelSetting COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-level-word.sh $<TARGET_FILE_DIR:QuorlaneSettings>)
set_tests_properties(LevelSetting PROPERTIES TIMEOUT 60 LABELS image)

# How the QEMU rig reads the firmware descriptors the build writes beside
# each image (Test/Qemu/firmware-descriptor.py).
add_test(NAME FirmwareDescriptor COMMAND python3 ${ROOT}/Test/Qemu/check-firmware-descriptor.py)
set_tests_properties(FirmwareDescriptor PROPERTIES TIMEOUT 60 LABELS unit)
