# The upgrade a platform engineer makes: the machine's 4 MiB build as `make
# firmware` builds it (debian/ or debian13/OVMF_CODE_4M.fd) (provider and this Quorlane), with Quorlane's file
# replaced in one step (FvInsert --replace) by a build of another version,
# test/OVMF_CODE-upgraded.fd. The dispatched tests boot it
# (Test/Firmware/dispatched.txt) and check-upgrade.sh reads its listing.
# Included from cmake/FirmwareBuilds.cmake, once NATIVE_4M_IMAGE is
# declared.
set(UPGRADE_FFS ${QUORLANE_OUTPUT_DIR}/firmware/test/Quorlane-upgrade.ffs)
set(UPGRADE_FROM ${NATIVE_4M_IMAGE})
set(UPGRADED ${QUORLANE_OUTPUT_DIR}/firmware/test/OVMF_CODE-upgraded.fd)
add_custom_command(OUTPUT ${UPGRADE_FFS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLANE_OUTPUT_DIR}/firmware/test
  COMMAND ${QUORLANE_TOOLS_DIR}/FfsBuild --image $<TARGET_FILE:Quorlane> --ffs ${UPGRADE_FFS}
    --file-version ${PROJECT_VERSION}-upgrade --build-number 1
  DEPENDS Quorlane $<TARGET_FILE:Quorlane> quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FfsBuild
  COMMENT "FFS ${UPGRADE_FFS}"
  VERBATIM)
add_custom_command(OUTPUT ${UPGRADED} ${UPGRADED}.boot
  COMMAND ${QUORLANE_TOOLS_DIR}/FvInsert --in ${UPGRADE_FROM} --out ${UPGRADED} --replace ${UPGRADE_FFS}
  COMMAND ${CMAKE_COMMAND} -E copy ${UPGRADE_FROM}.boot ${UPGRADED}.boot
  DEPENDS ${UPGRADE_FROM} ${UPGRADE_FFS} quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FvInsert
  COMMENT "FV ${UPGRADED}"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY QUORLANE_FIRMWARE_TEST_IMAGES ${UPGRADED})
