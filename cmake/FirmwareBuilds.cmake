# The firmware builds and the firmware images made from them by FvInsert:
# included by the top-level CMakeLists.txt in the firmware build, after
# cmake/FirmwareFiles.cmake and Test/Firmware/Modules.cmake (the files it
# puts into the images).

# Firmware builds: every x86-64 OVMF build Debian ships, each declared once
# with what booting it needs, into build/firmware/debian/<its file name>
# with the stand-in provider and Quorlane (target firmware), its stock
# image beside in build/firmware/stock/. The 2 MiB code images pair with
# OVMF_VARS.fd, the 4 MiB ones with OVMF_VARS_4M.fd; OVMF.fd holds its
# variable store itself. The Secure Boot builds keep their variables in
# SMM: q35 with SMM and the flash for SMM code only; the 2 MiB one also
# hangs without output (stock too) unless S3 is off.
set(OVMF /usr/share/OVMF)
set(SECURE_FLASH -global driver=cfi.pflash01,property=secure,value=on)
quorlane_firmware_build(OVMF_CODE_4M.fd IN ${OVMF}/OVMF_CODE_4M.fd VARS ${OVMF}/OVMF_VARS_4M.fd)
quorlane_firmware_build(OVMF_CODE.fd IN ${OVMF}/OVMF_CODE.fd VARS ${OVMF}/OVMF_VARS.fd)
quorlane_firmware_build(OVMF.fd IN /usr/share/ovmf/OVMF.fd UNIFIED)
quorlane_firmware_build(OVMF_CODE_4M.secboot.fd IN ${OVMF}/OVMF_CODE_4M.secboot.fd VARS ${OVMF}/OVMF_VARS_4M.fd
  MACHINE q35,smm=on QEMU_OPTIONS ${SECURE_FLASH})
quorlane_firmware_build(OVMF_CODE.secboot.fd IN ${OVMF}/OVMF_CODE.secboot.fd VARS ${OVMF}/OVMF_VARS.fd
  MACHINE q35,smm=on QEMU_OPTIONS ${SECURE_FLASH} -global ICH9-LPC.disable_s3=1)

# A platform's own image (make firmware FIRMWARE=<path>): Quorlane alone
# into build/firmware/custom/<its file name> (target firmware-custom), so
# that nothing of the test rig reaches an image a user ships; with
# QUORLANE_CUSTOM_PROVIDER (make ... PROVIDER=1) the stand-in HII provider
# first, for a board image that has no HII of its own to boot in QEMU. What
# booting it needs comes from <path>.boot if there is one, else the rig's
# defaults.
set(QUORLANE_CUSTOM_FIRMWARE "" CACHE FILEPATH "a firmware image of one's own to add the driver to")
set(QUORLANE_CUSTOM_PROVIDER OFF CACHE BOOL "also put the test rig's stand-in HII provider into that image")
if(QUORLANE_CUSTOM_FIRMWARE)
  cmake_path(GET QUORLANE_CUSTOM_FIRMWARE FILENAME CUSTOM)
  # The name becomes a file of build/firmware/custom/ and part of QEMU's
  # -drive option, where ',' or ':' would mean something else.
  if(NOT CUSTOM MATCHES "^[A-Za-z0-9._+-]+$")
    message(FATAL_ERROR "FIRMWARE=${QUORLANE_CUSTOM_FIRMWARE}: give the image a file name of letters, digits and . _ + - only")
  endif()
  set(CUSTOM_BOOT ${QUORLANE_CUSTOM_FIRMWARE}.boot)
  if(NOT EXISTS ${CUSTOM_BOOT})
    set(CUSTOM_BOOT ${CMAKE_CURRENT_BINARY_DIR}/custom-default.boot)
    file(WRITE ${CUSTOM_BOOT} "")
  endif()
  get_property(IMAGES GLOBAL PROPERTY QUORLANE_FIRMWARE_IMAGES)
  set(CUSTOM_FILES ${FFS})
  if(QUORLANE_CUSTOM_PROVIDER)
    set(CUSTOM_FILES ${PROVIDER_FFS} ${FFS})
  endif()
  quorlane_firmware_build(custom/${CUSTOM} IN ${QUORLANE_CUSTOM_FIRMWARE} BOOT_FILE ${CUSTOM_BOOT}
    OUTPUT custom/${CUSTOM} FILES ${CUSTOM_FILES})
  # Only its own target builds it, and says what went in.
  set_property(GLOBAL PROPERTY QUORLANE_FIRMWARE_IMAGES ${IMAGES})
  set(CUSTOM_OUTPUT ${QUORLANE_OUTPUT_DIR}/firmware/custom/${CUSTOM})
  list(TRANSFORM CUSTOM_FILES REPLACE "^.*/" "")
  list(JOIN CUSTOM_FILES ", " CUSTOM_NAMES)
  add_custom_target(firmware-custom
    COMMAND ${CMAKE_COMMAND} -E echo "firmware: ${CUSTOM_OUTPUT} holds ${CUSTOM_NAMES}, added to ${QUORLANE_CUSTOM_FIRMWARE}"
    DEPENDS ${CUSTOM_OUTPUT}
    VERBATIM)
endif()

# Further images of the 4 MiB build: `firmware` builds the two that a user
# boots (the second without the provider); `firmware-test` adds the ones
# the dispatched tests and the bench boot.
set(MODULES ${QUORLANE_OUTPUT_DIR}/firmware/modules)
quorlane_firmware_image(OVMF_CODE.fd BUILD OVMF_CODE_4M.fd
  FILES ${PROVIDER_FFS} ${FFS})
quorlane_firmware_image(OVMF_CODE-noprovider.fd BUILD OVMF_CODE_4M.fd
  FILES ${FFS})
quorlane_firmware_image(test/OVMF_CODE-probe.fd BUILD OVMF_CODE_4M.fd TEST
  FILES ${PROVIDER_FFS} ${FFS} ${MODULES}/DispatchProbe.ffs)
quorlane_firmware_image(test/OVMF_CODE-levelhob.fd BUILD OVMF_CODE_4M.fd TEST
  FILES ${MODULES}/LevelHobProvider.ffs ${FFS} ${MODULES}/DispatchProbe.ffs)
quorlane_firmware_image(bench/OVMF_CODE-provideronly.fd BUILD OVMF_CODE_4M.fd TEST
  FILES ${PROVIDER_FFS})
include(Bench/Qemu/BenchFirmware.cmake)   # the bench's further images: empty driver, HOB lists
# Quorlane without the provider in a build with SMM: the dependency must
# hold it back there too.
quorlane_firmware_image(test/OVMF_CODE_4M.secboot-noprovider.fd BUILD OVMF_CODE_4M.secboot.fd TEST
  FILES ${FFS})
include(${ROOT}/Test/Firmware/Upgrade.cmake)  # Quorlane replaced in a built image
get_property(FIRMWARE_IMAGES GLOBAL PROPERTY QUORLANE_FIRMWARE_IMAGES)
get_property(TEST_IMAGES GLOBAL PROPERTY QUORLANE_FIRMWARE_TEST_IMAGES)
add_custom_target(firmware DEPENDS ${FIRMWARE_IMAGES})
add_custom_target(firmware-test DEPENDS ${FIRMWARE_IMAGES} ${TEST_IMAGES})

