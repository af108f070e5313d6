# Debian 13's (trixie) OVMF builds with Quorlane inside, in the firmware
# build: included by the top-level CMakeLists.txt after the Debian 12 builds
# and Secure Boot (it adds to their targets); its two stages are in
# Test/Stages.cmake.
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
