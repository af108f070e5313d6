# The firmware file packer (Tools/Host/FfsBuild) and the debug-mask Shell tool's
# argument handling (Tools/Shell/DebugMask), built for the host.
add_executable(FfsBuildTest
  ${CMAKE_CURRENT_LIST_DIR}/FfsBuildTest.cpp
  ${QUORLANE_FFS_BUILD_SOURCES})
target_include_directories(FfsBuildTest PRIVATE ${QUORLANE_FFS_BUILD_INCLUDE_DIRS})
target_link_libraries(FfsBuildTest PRIVATE quorlane_includes FirmwareImageLib CommandLine GTest::gtest_main)
gtest_discover_tests(FfsBuildTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# build/QuorlaneTest.fv, which make builds with the driver image, read back
# by UEFIExtract (Debian's uefitool-cli): a parser this project did not write.
add_test(NAME FfsVolumeParsesInUefiExtract
  COMMAND ${ROOT}/Test/Integration/check-ffs-uefiextract.sh ${QUORLANE_OUTPUT_DIR})
set_tests_properties(FfsVolumeParsesInUefiExtract PROPERTIES TIMEOUT 60 LABELS image)

add_executable(DebugMaskArgsTest
  ${CMAKE_CURRENT_LIST_DIR}/DebugMaskArgsTest.cpp
  ${ROOT}/Tools/Shell/DebugMask/DebugMaskArgs.cpp)
target_include_directories(DebugMaskArgsTest PRIVATE ${ROOT}/Tools/Shell/DebugMask ${QUORLANE_SETTINGS_WORDS_INCLUDE_DIR})
target_link_libraries(DebugMaskArgsTest PRIVATE quorlane_includes GTest::gtest_main)
gtest_discover_tests(DebugMaskArgsTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# The tool's handle list and exit statuses over the fake boot services.
quorlane_host_test(DebugMaskTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugMaskTest.cpp
          ${ROOT}/Tools/Shell/DebugMask/DebugMask.cpp
          ${QUORLANE_DEBUG_MASK_SOURCES}
  LIBS quorlane_sim quorlane_base quorlane_test_console)
target_include_directories(DebugMaskTest PRIVATE ${ROOT}/Tools/Shell/DebugMask ${QUORLANE_SETTINGS_WORDS_INCLUDE_DIR})

# The firmware-image tool (Tools/Host/FvInsert), against small images
# built in memory, and once against Debian's OVMF image read back by
# UEFIExtract.
add_executable(FvInsertTest
  ${CMAKE_CURRENT_LIST_DIR}/FvInsertTest.cpp
  ${QUORLANE_FV_INSERT_SOURCES})
target_include_directories(FvInsertTest PRIVATE ${ROOT}/Tools/Host/FvInsert)
target_link_libraries(FvInsertTest PRIVATE quorlane_includes FirmwareImageLib CommandLine lzma GTest::gtest_main)
gtest_discover_tests(FvInsertTest DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS unit)

add_test(NAME FvInsertOvmfParsesInUefiExtract
  COMMAND ${ROOT}/Test/Integration/check-fvinsert-ovmf.sh ${QUORLANE_OUTPUT_DIR})
set_tests_properties(FvInsertOvmfParsesInUefiExtract PROPERTIES TIMEOUT 240 LABELS image)

# The tools' firmware-image library on the forms its writer does not make.
add_executable(FirmwareImageLibTest ${CMAKE_CURRENT_LIST_DIR}/FirmwareImageLibTest.cpp)
target_link_libraries(FirmwareImageLibTest PRIVATE quorlane_host_options FirmwareImageLib GTest::gtest_main)
gtest_discover_tests(FirmwareImageLibTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# The Linux settings tool (Tools/Host/QuorlaneSettings): its library part
# against files standing in for the kernel's CMOS interfaces, and the program
# itself, built here from the same sources.
add_executable(QuorlaneSettings ${QUORLANE_SETTINGS_TOOL_SOURCES} ${ROOT}/Tools/Host/QuorlaneSettings/Main.cpp)
target_include_directories(QuorlaneSettings PRIVATE ${QUORLANE_SETTINGS_TOOL_INCLUDE_DIRS})
target_link_libraries(QuorlaneSettings PRIVATE quorlane_includes CommandLine)
add_executable(QuorlaneSettingsTest ${CMAKE_CURRENT_LIST_DIR}/QuorlaneSettingsTest.cpp ${QUORLANE_SETTINGS_TOOL_SOURCES})
target_include_directories(QuorlaneSettingsTest PRIVATE ${QUORLANE_SETTINGS_TOOL_INCLUDE_DIRS})
target_compile_definitions(QuorlaneSettingsTest PRIVATE QUORLANE_SETTINGS_BINARY="$<TARGET_FILE:QuorlaneSettings>")
add_dependencies(QuorlaneSettingsTest QuorlaneSettings)
target_link_libraries(QuorlaneSettingsTest PRIVATE quorlane_includes CommandLine GTest::gtest_main)
gtest_discover_tests(QuorlaneSettingsTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# DebugMask's next-boot settings through the CMOS library, on the simulated board.
quorlane_host_test(DebugMaskNextBootTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugMaskNextBootTest.cpp ${ROOT}/Tools/Shell/DebugMask/NextBoot.cpp
  LIBS quorlane_sim quorlane_base quorlane_test_console)
target_include_directories(DebugMaskNextBootTest PRIVATE ${ROOT}/Tools/Shell/DebugMask)

# The Secure Boot signing steps (Tools/Host/Signing) on the driver image:
# sbsign and sbverify, the level word patched before signing, the refusals.
add_test(NAME SigningSteps
  COMMAND ${ROOT}/Test/Integration/check-signing.sh ${QUORLANE_OUTPUT_DIR})
set_tests_properties(SigningSteps PROPERTIES TIMEOUT 60 LABELS image)

# The host programs as a user runs them, for the command-line conventions
# they share (Tools/Host/Library/CommandLine): help, version, exit statuses,
# lost output. QuorlaneSettings is built above.
add_executable(FfsBuild ${QUORLANE_FFS_BUILD_SOURCES} ${ROOT}/Tools/Host/FfsBuild/Main.cpp)
target_include_directories(FfsBuild PRIVATE ${QUORLANE_FFS_BUILD_INCLUDE_DIRS})
target_link_libraries(FfsBuild PRIVATE quorlane_includes FirmwareImageLib CommandLine)
add_executable(FvInsert ${QUORLANE_FV_INSERT_SOURCES} ${ROOT}/Tools/Host/FvInsert/Main.cpp)
target_include_directories(FvInsert PRIVATE ${ROOT}/Tools/Host/FvInsert)
target_link_libraries(FvInsert PRIVATE quorlane_includes FirmwareImageLib CommandLine lzma)
add_executable(CommandLineTest ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp)
target_compile_definitions(CommandLineTest PRIVATE
  FFS_BUILD_BINARY="$<TARGET_FILE:FfsBuild>"
  FV_INSERT_BINARY="$<TARGET_FILE:FvInsert>"
  QUORLANE_SETTINGS_BINARY="$<TARGET_FILE:QuorlaneSettings>"
  QUORLANE_SOURCE_DIR="${ROOT}")
add_dependencies(CommandLineTest FfsBuild FvInsert QuorlaneSettings)
target_link_libraries(CommandLineTest PRIVATE quorlane_host_options GTest::gtest_main)
gtest_discover_tests(CommandLineTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
