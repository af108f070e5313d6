# The bench's further firmware images (target firmware-test), each made from
# OVMF_CODE_4M.fd like bench/OVMF_CODE-provideronly.fd beside them, for the
# dispatched boots that count the firmware's cost and Quorlane's own
# (Docs/Maintainer/Benchmarks.md, "Dispatched boot"):
#   bench/OVMF_CODE-emptypadded.fd  the provider and an empty driver of
#                                   Quorlane's exact form: its image with the
#                                   entry returning at once (stub-entry.py),
#                                   in a firmware file as Quorlane's
#   bench/OVMF_CODE-levelhob.fd     the level-HOB provider and Quorlane: the
#                                   level HOB right after the firmware's HOBs
#   bench/OVMF_CODE-longhob.fd      the same with the level HOB behind a long
#                                   list of others (LongHobProviderEntry)
# Included by cmake/FirmwareBuilds.cmake, in whose scope ROOT,
# FFS, PROVIDER_FFS and MODULES are defined.
set(EMPTY_PADDED ${QUORLANE_OUTPUT_DIR}/bench/EmptyPadded.efi)
set(EMPTY_PADDED_FFS ${QUORLANE_OUTPUT_DIR}/bench/EmptyPadded.ffs)
add_custom_command(OUTPUT ${EMPTY_PADDED} ${EMPTY_PADDED_FFS}
  COMMAND python3 ${ROOT}/Bench/Qemu/stub-entry.py $<TARGET_FILE:Quorlane> ${EMPTY_PADDED}
    ${QUORLANE_TOOLS_DIR}/Measure
  COMMAND ${QUORLANE_TOOLS_DIR}/FfsBuild --image ${EMPTY_PADDED} --ffs ${EMPTY_PADDED_FFS}
  DEPENDS Quorlane $<TARGET_FILE:Quorlane> ${ROOT}/Bench/Qemu/stub-entry.py ${ROOT}/scripts/imagejson.py
    quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FfsBuild ${QUORLANE_TOOLS_DIR}/Measure
  COMMENT "FFS ${EMPTY_PADDED_FFS}"
  VERBATIM)
quorlane_firmware_image(bench/OVMF_CODE-emptypadded.fd BUILD ${BENCH_4M} TEST
  FILES ${PROVIDER_FFS} ${EMPTY_PADDED_FFS})

quorlane_dispatch_module(LongHobProvider SUBSYSTEM efi_boot_service_driver
  SOURCES ${ROOT}/Test/Firmware/LevelHobProvider/LevelHobProvider.cpp
  FILE_GUID 0E5C3A41-7B2D-4F86-9A1E-5D7C20B4F913
  DEPENDS_ON TRUE)
quorlane_firmware_image(bench/OVMF_CODE-levelhob.fd BUILD ${BENCH_4M} TEST
  FILES ${MODULES}/LevelHobProvider.ffs ${FFS})
quorlane_firmware_image(bench/OVMF_CODE-longhob.fd BUILD ${BENCH_4M} TEST
  FILES ${MODULES}/LongHobProvider.ffs ${FFS})
