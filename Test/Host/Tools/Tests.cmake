# The firmware file packer (Tools/Host/FfsBuild) and the debug-mask Shell tool's
# argument handling (Tools/Shell/DebugMask), built for the host.
add_executable(FfsBuildTest ${CMAKE_CURRENT_LIST_DIR}/FfsBuildTest.cpp)
target_link_libraries(FfsBuildTest PRIVATE quorlane_includes FfsBuildCore GTest::gtest_main)
gtest_discover_tests(FfsBuildTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# build/QuorlaneTest.fv, which make builds with the driver image, read back
# by UEFIExtract (Debian's uefitool-cli): a parser this project did not write.
add_test(NAME FfsVolumeParsesInUefiExtract
  COMMAND ${ROOT}/Test/Integration/check-ffs-uefiextract.sh ${QUORLANE_IMAGE_DIR} ${PROJECT_VERSION})
set_tests_properties(FfsVolumeParsesInUefiExtract PROPERTIES TIMEOUT 60 LABELS image)

add_executable(DebugMaskArgsTest ${CMAKE_CURRENT_LIST_DIR}/DebugMaskArgsTest.cpp)
target_link_libraries(DebugMaskArgsTest PRIVATE quorlane_includes DebugMaskCore GTest::gtest_main)
gtest_discover_tests(DebugMaskArgsTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# The tool's handle list and exit statuses over the fake boot services.
quorlane_host_test(DebugMaskTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugMaskTest.cpp
          ${ROOT}/Tools/Shell/DebugMask/DebugMask.cpp
  LIBS DebugMaskCore QuorlaneSim QuorlaneBase QuorlaneTestConsole)

# The firmware-image tool (Tools/Host/FvInsert), against small images
# built in memory (Measure's --firmware too), and once against Debian's
# OVMF image read back by UEFIExtract.
add_executable(FvInsertTest ${CMAKE_CURRENT_LIST_DIR}/FvInsertTest.cpp)
target_link_libraries(FvInsertTest PRIVATE quorlane_includes FvInsertCore MeasureCore LayoutImages GTest::gtest_main)
gtest_discover_tests(FvInsertTest DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS unit)

add_test(NAME FvInsertOvmfParsesInUefiExtract
  COMMAND ${ROOT}/Test/Integration/check-fvinsert-ovmf.sh ${QUORLANE_IMAGE_DIR})
set_tests_properties(FvInsertOvmfParsesInUefiExtract PROPERTIES TIMEOUT 240 LABELS image)

# The tools' firmware-image library on the forms its writer does not make.
add_executable(FirmwareImageLibTest ${CMAKE_CURRENT_LIST_DIR}/FirmwareImageLibTest.cpp)
target_link_libraries(FirmwareImageLibTest PRIVATE quorlane_host_options FirmwareImageLib GTest::gtest_main)
gtest_discover_tests(FirmwareImageLibTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# The Linux settings tool (Tools/Host/QuorlaneSettings): its library part
# against files standing in for the kernel's CMOS interfaces, and the program
# itself (the target its component defines in this build too).
add_executable(QuorlaneSettingsTest ${CMAKE_CURRENT_LIST_DIR}/QuorlaneSettingsTest.cpp)
target_link_libraries(QuorlaneSettingsTest PRIVATE QuorlaneSettingsCore)
target_compile_definitions(QuorlaneSettingsTest PRIVATE QUORLANE_SETTINGS_BINARY="$<TARGET_FILE:QuorlaneSettings>")
add_dependencies(QuorlaneSettingsTest QuorlaneSettings)
target_link_libraries(QuorlaneSettingsTest PRIVATE quorlane_includes GTest::gtest_main)
gtest_discover_tests(QuorlaneSettingsTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# DebugMask's next-boot settings through the CMOS library, on the simulated board.
quorlane_host_test(DebugMaskNextBootTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugMaskNextBootTest.cpp
  LIBS DebugMaskCore QuorlaneSim QuorlaneBase QuorlaneTestConsole)

# The Secure Boot signing steps (Tools/Host/Signing) on the driver image:
# sbsign and sbverify, the level word patched before signing, the refusals.
add_test(NAME SigningSteps
  COMMAND ${ROOT}/Test/Integration/check-signing.sh ${QUORLANE_IMAGE_DIR})
set_tests_properties(SigningSteps PROPERTIES TIMEOUT 60 LABELS image)

# The measurement tool (Tools/Host/Measure): Authenticode digests of
# hand-laid images and the command line; then the real driver image, signed
# and unsigned, against sbsign's and osslsigncode's digests.
add_executable(MeasureTest ${CMAKE_CURRENT_LIST_DIR}/MeasureTest.cpp)
target_link_libraries(MeasureTest PRIVATE quorlane_includes MeasureCore GTest::gtest_main)
gtest_discover_tests(MeasureTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

add_test(NAME MeasureMatchesSigningTools
  COMMAND ${ROOT}/Test/Integration/check-measure.sh ${QUORLANE_IMAGE_DIR})
set_tests_properties(MeasureMatchesSigningTools PROPERTIES TIMEOUT 60 LABELS image)

# The host programs as a user runs them (their components define them in
# this build too), for the command-line conventions they share
# (Tools/Host/Library/CommandLine): help, version, exit statuses, lost output.
add_executable(CommandLineTest ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp)
target_compile_definitions(CommandLineTest PRIVATE
  FFS_BUILD_BINARY="$<TARGET_FILE:FfsBuild>"
  FV_INSERT_BINARY="$<TARGET_FILE:FvInsert>"
  MEASURE_BINARY="$<TARGET_FILE:Measure>"
  QUORLANE_SETTINGS_BINARY="$<TARGET_FILE:QuorlaneSettings>"
  QUORLANE_SOURCE_DIR="${ROOT}")
add_dependencies(CommandLineTest FfsBuild FvInsert Measure QuorlaneSettings)
target_link_libraries(CommandLineTest PRIVATE quorlane_host_options GTest::gtest_main)
gtest_discover_tests(CommandLineTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
