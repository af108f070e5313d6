# The stages of make test as ctest tests of the firmware build, one label a
# stage, in make test's order: `ctest --test-dir build/fw -L <label>` runs
# one, `ctest --preset <label>` too (CMakePresets.json), and `cmake
# --workflow --preset test`, which is make test, configures, builds what
# every stage needs (target test-inputs) and runs them all in this order,
# stopping at the first that fails. They exist in every firmware build,
# wherever its output goes: each script reads the build's output folder from
# QUORLANE_BUILD_DIR (default <source>/build, the front door's layout).
#   fuzz-smoke     the fuzz targets built (<output>/fuzz), a short run of each
#   host-test      the host unit tests built (<output>/host) and run, every
#                  label (unit, image, slow)
#   host-test-san  the same under ASan+UBSan (<output>/host-san)
#   qemu           every scenario of Test/Qemu/scenarios.txt, the image
#                  with its build-time level word patched, and the bench's
#                  counting plugin against a BIOS of known instructions
#   shell          the UEFI Shell with DebugMask, and the failed load of a
#                  DEBUG_PROPERTY_MASK=0x0F driver (target Quorlane-mask-0x0F)
#   dispatch       the boots through the firmware's DXE dispatcher, and every
#                  layout's test image read back by FvInsert and UEFIExtract
#   secure-boot    the checks on a Secure Boot platform
#   settings       next-boot settings from the Shell and Linux, across a reset
#   measured-boot  the TPM's event log and PCRs against Measure's digests
#   package        the Debian package made (cpack) and used from its own files
#   debian13       Debian 13's builds, dispatched and Secure Boot (also
#                  labelled dispatch and secure-boot)
#   debian13-root  a clean Debian 13 root (debootstrap): the package list,
#                  the build, host unit tests, QEMU scenarios, the counting
#                  plugin and format-check there, and its images equal to these
#   format-check   clang-format over every tracked C/C++ file
#   lint           clang-tidy over every source the builds compile
enable_testing()
set(OUT ${QUORLANE_OUTPUT_DIR})

# quorlane_stage(<name> LABEL <label> COMMAND <script> <argument ...>)
function(quorlane_stage NAME)
  cmake_parse_arguments(PARSE_ARGV 1 STAGE "" "LABEL" "COMMAND")
  if(STAGE_UNPARSED_ARGUMENTS OR NOT STAGE_LABEL OR NOT STAGE_COMMAND)
    message(FATAL_ERROR "quorlane_stage(${NAME}): LABEL <label> COMMAND <script> <argument ...> expected")
  endif()
  add_test(NAME ${NAME} COMMAND ${STAGE_COMMAND} WORKING_DIRECTORY ${ROOT})
  # Each script bounds its own boots; this only stops a stage that hangs.
  set_tests_properties(${NAME} PROPERTIES LABELS ${STAGE_LABEL} TIMEOUT 3600
    ENVIRONMENT QUORLANE_BUILD_DIR=${OUT})
endfunction()

# What the stages boot and read, beyond the images `all` builds.
add_custom_target(test-inputs)
add_dependencies(test-inputs firmware-test secure-boot Quorlane-mask-0x0F)

quorlane_stage(FuzzSmoke LABEL fuzz-smoke COMMAND ${ROOT}/Test/run-build-stage.sh fuzz ${OUT})
quorlane_stage(HostTests LABEL host-test COMMAND ${ROOT}/Test/run-build-stage.sh host ${OUT})
quorlane_stage(HostTestsSanitized LABEL host-test-san COMMAND ${ROOT}/Test/run-build-stage.sh host-san ${OUT})
quorlane_stage(QemuScenarios LABEL qemu COMMAND ${ROOT}/Test/Qemu/run-all.sh ${OUT}/qemu)
quorlane_stage(PatchedLevelWord LABEL qemu
  COMMAND ${ROOT}/Test/Host/Image/check-patched-level-word.sh ${OUT}/qemu/patched-level-word)
quorlane_stage(CountingPlugin LABEL qemu
  COMMAND ${ROOT}/Bench/Plugin/check-plugin.sh ${OUT}/tools/InsnRangeCount.so ${OUT}/qemu/plugin-check)
quorlane_stage(ShellDebugMask LABEL shell
  COMMAND ${ROOT}/Test/Integration/shell-debugmask.sh ${OUT}/integration/shell-debugmask)
quorlane_stage(ShellNoBreakpoint LABEL shell
  COMMAND ${ROOT}/Test/Integration/shell-no-breakpoint.sh ${OUT}/integration/shell-no-breakpoint
    ${OUT}/mask-0x0F/Quorlane.efi)
quorlane_stage(Dispatched LABEL dispatch COMMAND ${ROOT}/Test/Firmware/run-dispatched.sh ${OUT}/dispatch)
# Debian 13's builds (cmake/Debian13Firmware.cmake), under the labels of the
# Debian 12 checks they mirror and debian13 (`ctest -L debian13` runs both).
# Without their images Test/Firmware/run-debian13.sh exits 77: ctest lists
# the stage as not run.
quorlane_stage(Debian13Dispatched LABEL dispatch
  COMMAND ${ROOT}/Test/Firmware/run-debian13.sh dispatch ${OUT}/debian13/dispatch)
quorlane_stage(Layouts LABEL dispatch COMMAND ${ROOT}/Test/Firmware/check-layouts.sh ${OUT}/dispatch/layouts)
quorlane_stage(SecureBoot LABEL secure-boot COMMAND ${ROOT}/Test/SecureBoot/run-secure-boot.sh ${OUT}/secure-boot/checks)
quorlane_stage(Debian13SecureBoot LABEL secure-boot
  COMMAND ${ROOT}/Test/Firmware/run-debian13.sh secure-boot ${OUT}/debian13/secure-boot)
foreach(NAME Debian13Dispatched Debian13SecureBoot)
  set_property(TEST ${NAME} APPEND PROPERTY LABELS debian13)
  set_property(TEST ${NAME} PROPERTY SKIP_RETURN_CODE 77)
endforeach()
quorlane_stage(Settings LABEL settings COMMAND ${ROOT}/Test/Firmware/run-settings.sh ${OUT}/settings)
quorlane_stage(MeasuredBoot LABEL measured-boot
  COMMAND ${ROOT}/Test/MeasuredBoot/run-measured-boot.sh ${OUT}/measured-boot)

# The package is made first, by a fixture of the package stage.
add_test(NAME PackageMade COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(PackageMade PROPERTIES LABELS package FIXTURES_SETUP package TIMEOUT 600)
quorlane_stage(Package LABEL package COMMAND ${ROOT}/Test/Package/check-package.sh
  ${OUT}/package/quorlane_${PROJECT_VERSION}_amd64.deb ${PROJECT_VERSION} ${OUT}/package/check)
set_tests_properties(Package PROPERTIES FIXTURES_REQUIRED package)

# A debootstrap of Debian 13 and a build there (11 minutes on 2 cores with
# nothing cached, most of it the host build).
quorlane_stage(Debian13Root LABEL debian13-root COMMAND ${ROOT}/Test/Debian/debian13-stage.sh ${OUT} ${OUT}/debian13-root)

quorlane_stage(FormatCheck LABEL format-check COMMAND ${ROOT}/scripts/format.sh --check)
quorlane_stage(Lint LABEL lint COMMAND ${ROOT}/scripts/lint.sh ${OUT})
