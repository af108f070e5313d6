# The upgrade a platform engineer makes, in an image where Quorlane is not
# the last file: test/OVMF_CODE-upgradefrom.fd holds Quorlane, then the
# provider after it; test/OVMF_CODE-upgraded.fd is that image with Quorlane's
# file replaced in one step (FvInsert --replace) by another build whose code
# differs: its level word DefaultErrorLevel patched to UPGRADE_LEVEL_WORD
# (Tools/Host/Signing/patch-level-word.py), of version "<version>-upgrade",
# build 1. The dispatched tests boot it (Test/Firmware/dispatched.txt: the
# debug mask protocol must report the patched word, so the new code ran)
# and check-upgrade.sh reads both listings.
# The image is made from the machine's own 4 MiB build (NATIVE_4M: Debian
# 12's or 13's). Included from cmake/FirmwareBuilds.cmake, once NATIVE_4M is
# declared.
set(UPGRADE_LEVEL_WORD 0x8000004A)  # also in dispatched.txt's upgraded line
set(UPGRADE_EFI ${QUORLANE_OUTPUT_DIR}/firmware/test/Quorlane-upgrade.efi)
set(UPGRADE_FFS ${QUORLANE_OUTPUT_DIR}/firmware/test/Quorlane-upgrade.ffs)
set(UPGRADE_FROM ${QUORLANE_OUTPUT_DIR}/firmware/test/OVMF_CODE-upgradefrom.fd)
set(UPGRADED ${QUORLANE_OUTPUT_DIR}/firmware/test/OVMF_CODE-upgraded.fd)
quorlane_firmware_image(test/OVMF_CODE-upgradefrom.fd BUILD ${NATIVE_4M} TEST
  FILES ${FFS} ${PROVIDER_FFS})
add_custom_command(OUTPUT ${UPGRADE_EFI} ${UPGRADE_FFS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLANE_OUTPUT_DIR}/firmware/test
  COMMAND python3 ${ROOT}/Tools/Host/Signing/patch-level-word.py $<TARGET_FILE:Quorlane>
    $<TARGET_FILE_DIR:Quorlane>/Quorlane.map ${UPGRADE_EFI} ${UPGRADE_LEVEL_WORD}
  COMMAND ${QUORLANE_TOOLS_DIR}/FfsBuild --image ${UPGRADE_EFI} --ffs ${UPGRADE_FFS}
    --file-version ${PROJECT_VERSION}-upgrade --build-number 1
  DEPENDS Quorlane $<TARGET_FILE:Quorlane> ${ROOT}/Tools/Host/Signing/patch-level-word.py
    quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FfsBuild
  COMMENT "FFS ${UPGRADE_FFS}"
  VERBATIM)
quorlane_firmware_descriptor(${UPGRADED} BUILD ${NATIVE_4M} DESCRIPTOR UPGRADED_DESCRIPTOR)
add_custom_command(OUTPUT ${UPGRADED} ${UPGRADED}.json
  COMMAND ${QUORLANE_TOOLS_DIR}/FvInsert --in ${UPGRADE_FROM} --out ${UPGRADED} --replace ${UPGRADE_FFS}
  COMMAND ${CMAKE_COMMAND} -E copy ${UPGRADED_DESCRIPTOR} ${UPGRADED}.json
  DEPENDS ${UPGRADE_FROM} ${UPGRADE_FFS} ${UPGRADED_DESCRIPTOR} quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FvInsert
  COMMENT "FV ${UPGRADED}"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY QUORLANE_FIRMWARE_TEST_IMAGES ${UPGRADED})
