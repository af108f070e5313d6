# The test images of each PI layout (Test/Firmware/Layouts/MakeLayouts.cpp),
# made once from Debian 12's OVMF_CODE_4M.fd and unified OVMF.fd (the
# machine's own, or the fetched package on Debian 13) into
# build/firmware/layouts/made/, and each with the stand-in provider and
# Quorlane added by FvInsert into build/firmware/layouts/ with its QEMU
# firmware descriptor (<image>.json):
# the dispatched boots start the ones QEMU can map, check-layouts.sh reads
# every one back with --list and UEFIExtract. Included by
# cmake/FirmwareBuilds.cmake (needs PROVIDER_FFS, FFS, OVMF and OVMF12_ROOT).
set(LAYOUTS ${QUORLANE_OUTPUT_DIR}/firmware/layouts)
set(LAYOUT_NAMES top-level volume-section nested-lzma ffs3 ffs3-dxe descriptor)
set(MADE)
foreach(NAME ${LAYOUT_NAMES})
  list(APPEND MADE ${LAYOUTS}/made/${NAME}.fd)
endforeach()
add_custom_command(OUTPUT ${MADE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LAYOUTS}/made
  COMMAND ${QUORLANE_TOOLS_DIR}/MakeLayouts ${OVMF}/OVMF_CODE_4M.fd ${OVMF12_ROOT}/usr/share/ovmf/OVMF.fd ${LAYOUTS}/made
  DEPENDS ${OVMF}/OVMF_CODE_4M.fd ${OVMF12_ROOT}/usr/share/ovmf/OVMF.fd quorlane_host_tools
          ${QUORLANE_TOOLS_DIR}/MakeLayouts
  COMMENT "layouts ${LAYOUTS}/made"
  VERBATIM)

# How QEMU boots each: the 4 MiB variable store beside ffs3-dxe.fd
# (OVMF_CODE_4M's own), the descriptor image as one writable flash like the
# unified OVMF.fd in it. OVMF starts none of the others (seen: each hangs
# without a word before DXE, ffs3.fd with its FFS3 flash volume and large
# file included), so they are only read back.
set(LAYOUT_BOOT_ffs3-dxe "\"mode\": \"split\", \"nvram-template\": { \"filename\": \"${OVMF}/OVMF_VARS_4M.fd\", \"format\": \"raw\" }")
set(LAYOUT_BOOT_descriptor "\"mode\": \"combined\"")
set(LAYOUT_IMAGES)
foreach(NAME ${LAYOUT_NAMES})
  set(OUTPUT ${LAYOUTS}/${NAME}.fd)
  set(BOOT_COMMANDS)
  if(DEFINED LAYOUT_BOOT_${NAME})
    # Its QEMU firmware descriptor, as quorlane_firmware_build() writes them.
    set(BOOT_FILE ${CMAKE_BINARY_DIR}/descriptors/layouts/${NAME}.fd.json)
    file(GENERATE OUTPUT ${BOOT_FILE} CONTENT "{
  \"description\": \"layouts/${NAME}.fd, a test image of one PI layout\",
  \"interface-types\": [ \"uefi\" ],
  \"mapping\": { \"device\": \"flash\", ${LAYOUT_BOOT_${NAME}},
    \"executable\": { \"filename\": \"${OUTPUT}\", \"format\": \"raw\" } },
  \"targets\": [ { \"architecture\": \"x86_64\", \"machines\": [ \"pc-q35-*\" ] } ],
  \"features\": [ \"acpi-s3\" ],
  \"tags\": [ ]
}
")
    set(BOOT_COMMANDS COMMAND ${CMAKE_COMMAND} -E copy ${BOOT_FILE} ${OUTPUT}.json)
  endif()
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND ${QUORLANE_TOOLS_DIR}/FvInsert --in ${LAYOUTS}/made/${NAME}.fd --out ${OUTPUT} ${PROVIDER_FFS} ${FFS}
    ${BOOT_COMMANDS}
    DEPENDS ${LAYOUTS}/made/${NAME}.fd ${PROVIDER_FFS} ${FFS} quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FvInsert
    COMMENT "FV ${OUTPUT}"
    VERBATIM)
  list(APPEND LAYOUT_IMAGES ${OUTPUT})
endforeach()
set_property(GLOBAL APPEND PROPERTY QUORLANE_FIRMWARE_TEST_IMAGES ${LAYOUT_IMAGES})
