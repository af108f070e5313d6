# Debian 13's (trixie) OVMF builds with Quorlane inside, in the firmware
# build: included by the top-level CMakeLists.txt after the Debian 12 builds,
# Secure Boot and the stages (it adds to their targets and labels).
#
# cmake/FirmwareBuilds.cmake declares the four builds (from /usr/share on
# Debian 13, from the package a build step fetches into build/debian13
# elsewhere): build/firmware/debian13/<file name>, their stock copies
# build/firmware/stock/debian13/<file name>.
set(DEBIAN13_CODE OVMF_CODE_4M.fd OVMF_CODE_4M.secboot.fd OVMF_CODE_4M.secboot.strictnx.fd OVMF.fd)
set(DEBIAN13_IMAGES)
set(DEBIAN13_STOCK)
foreach(CODE ${DEBIAN13_CODE})
  list(APPEND DEBIAN13_IMAGES ${QUORLANE_OUTPUT_DIR}/firmware/debian13/${CODE})
  list(APPEND DEBIAN13_STOCK ${QUORLANE_OUTPUT_DIR}/firmware/stock/debian13/${CODE})
endforeach()
add_custom_target(firmware-debian13 DEPENDS ${DEBIAN13_IMAGES})
add_custom_target(firmware-debian13-stock DEPENDS ${DEBIAN13_STOCK})
if(OVMF_NATIVE STREQUAL 13)
  add_dependencies(firmware firmware-debian13)
endif()
add_dependencies(firmware-test firmware-debian13 firmware-debian13-stock)
# The Secure Boot checks boot the strict-NX build, stock and with Quorlane.
add_dependencies(secure-boot firmware-debian13 firmware-debian13-stock)

# The stages, under the labels of the Debian 12 checks they mirror and
# debian13 (`ctest -L debian13` runs both). Missing images make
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
