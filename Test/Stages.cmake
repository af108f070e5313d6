# The QEMU/OVMF stages of make test as ctest tests of the firmware build,
# one label a stage: `ctest --test-dir build/fw -L <label>` runs one (the
# Makefile's qemu-test, shell-test, ... targets build what it boots first
# and call it so). The scripts read the images from <source>/build, the
# front door's layout, so the stages exist only in a build that writes there.
#   qemu         every scenario of Test/Qemu/scenarios.txt, the image
#                with its build-time level word patched, and the bench's
#                counting plugin against a BIOS of known instructions
#   shell        the UEFI Shell with DebugMask, and the failed load of a
#                DEBUG_PROPERTY_MASK=0x0F driver (make builds it in
#                build/mask-0x0F first)
#   dispatch     the boots through the firmware's DXE dispatcher
#   secure-boot  the checks on a Secure Boot platform
#   settings     next-boot settings from the Shell and Linux, across a reset
#   measured-boot  the TPM's event log and PCRs against Measure's digests
#   package      the Debian package unpacked and used from its own files
if(NOT QUORLANE_OUTPUT_DIR STREQUAL "${ROOT}/build")
  return()
endif()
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
  set_tests_properties(${NAME} PROPERTIES LABELS ${STAGE_LABEL} TIMEOUT 3600)
endfunction()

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
quorlane_stage(SecureBoot LABEL secure-boot COMMAND ${ROOT}/Test/SecureBoot/run-secure-boot.sh ${OUT}/secure-boot/checks)
quorlane_stage(Settings LABEL settings COMMAND ${ROOT}/Test/Firmware/run-settings.sh ${OUT}/settings)
quorlane_stage(MeasuredBoot LABEL measured-boot
  COMMAND ${ROOT}/Test/MeasuredBoot/run-measured-boot.sh ${OUT}/measured-boot)

quorlane_stage(Package LABEL package COMMAND ${ROOT}/Test/Package/check-package.sh
  ${OUT}/package/quorlane_${PROJECT_VERSION}_amd64.deb ${PROJECT_VERSION} ${OUT}/package/check)
