# Debian 13's (trixie) OVMF builds with Quorlane inside, in the firmware
# build: included by the top-level CMakeLists.txt after the Debian 12 builds,
# Secure Boot and the stages (it adds to their targets and labels).
#
# The package is fetched once into build/debian13/ (Test/Firmware/
# debian13-ovmf.sh; later configures take it from there). Its four code
# images become build/firmware/debian13/<file name> (target firmware), their
# stock copies build/firmware/stock/debian13/<file name> (firmware-test).
# Without the package (no archive reachable) the build says so in one line
# and declares none of them; the stages below then report "not run".
set(DEBIAN13_CACHE ${QUORLANE_OUTPUT_DIR}/debian13)
execute_process(COMMAND ${ROOT}/Test/Firmware/debian13-ovmf.sh ${DEBIAN13_CACHE}
  RESULT_VARIABLE DEBIAN13_RESULT OUTPUT_VARIABLE DEBIAN13_ROOT ERROR_VARIABLE DEBIAN13_ERROR
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
set(DEBIAN13_CODE OVMF_CODE_4M.fd OVMF_CODE_4M.secboot.fd OVMF_CODE_4M.secboot.strictnx.fd OVMF.fd)
set(DEBIAN13_IMAGES)
set(DEBIAN13_STOCK)
if(NOT DEBIAN13_RESULT EQUAL 0)
  message(NOTICE "Debian 13's OVMF not built in: ${DEBIAN13_ERROR}; its checks report not run")
else()
  if(DEBIAN13_ERROR)
    message(NOTICE "${DEBIAN13_ERROR}")  # the fetch's "download: ..." line
  endif()
  set(OVMF13 ${DEBIAN13_ROOT}/usr/share/OVMF)
  # The 4 MiB builds pair with the package's own empty store; the Secure
  # Boot ones, strict NX included, keep their variables in SMM as Debian
  # 12's does; OVMF.fd holds its store itself.
  quorlane_firmware_build(debian13/OVMF_CODE_4M.fd IN ${OVMF13}/OVMF_CODE_4M.fd VARS ${OVMF13}/OVMF_VARS_4M.fd
    FEATURES acpi-s3 OUTPUT debian13/OVMF_CODE_4M.fd)
  quorlane_firmware_build(debian13/OVMF_CODE_4M.secboot.fd IN ${OVMF13}/OVMF_CODE_4M.secboot.fd
    VARS ${OVMF13}/OVMF_VARS_4M.fd FEATURES acpi-s3 ${SECURE_BOOT_FEATURES}
    OUTPUT debian13/OVMF_CODE_4M.secboot.fd)
  quorlane_firmware_build(debian13/OVMF_CODE_4M.secboot.strictnx.fd IN ${OVMF13}/OVMF_CODE_4M.secboot.strictnx.fd
    VARS ${OVMF13}/OVMF_VARS_4M.fd FEATURES acpi-s3 ${SECURE_BOOT_FEATURES}
    OUTPUT debian13/OVMF_CODE_4M.secboot.strictnx.fd)
  quorlane_firmware_build(debian13/OVMF.fd IN ${DEBIAN13_ROOT}/usr/share/ovmf/OVMF.fd UNIFIED FEATURES acpi-s3
    OUTPUT debian13/OVMF.fd)
  foreach(CODE ${DEBIAN13_CODE})
    list(APPEND DEBIAN13_IMAGES ${QUORLANE_OUTPUT_DIR}/firmware/debian13/${CODE})
    list(APPEND DEBIAN13_STOCK ${QUORLANE_OUTPUT_DIR}/firmware/stock/debian13/${CODE})
  endforeach()
endif()
add_custom_target(firmware-debian13 DEPENDS ${DEBIAN13_IMAGES})
add_custom_target(firmware-debian13-stock DEPENDS ${DEBIAN13_STOCK})
add_dependencies(firmware firmware-debian13)
add_dependencies(firmware-test firmware-debian13 firmware-debian13-stock)
# The Secure Boot checks boot the strict-NX build, stock and with Quorlane.
add_dependencies(secure-boot firmware-debian13 firmware-debian13-stock)

# The stages, under the labels of the Debian 12 checks they mirror and
# debian13 (`ctest -L debian13` runs both). A missing package makes
# Test/Firmware/run-debian13.sh exit 77: ctest lists the stage as not run.
if(QUORLANE_OUTPUT_DIR STREQUAL "${ROOT}/build")
  quorlane_stage(Debian13Dispatched LABEL dispatch
    COMMAND ${ROOT}/Test/Firmware/run-debian13.sh dispatch ${QUORLANE_OUTPUT_DIR}/debian13/dispatch)
  quorlane_stage(Debian13SecureBoot LABEL secure-boot
    COMMAND ${ROOT}/Test/Firmware/run-debian13.sh secure-boot ${QUORLANE_OUTPUT_DIR}/debian13/secure-boot)
  foreach(NAME Debian13Dispatched Debian13SecureBoot)
    set_property(TEST ${NAME} APPEND PROPERTY LABELS debian13)
    set_property(TEST ${NAME} PROPERTY SKIP_RETURN_CODE 77)
  endforeach()
endif()
