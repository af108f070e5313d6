# The firmware builds and the firmware images made from them by FvInsert:
# included by the top-level CMakeLists.txt in the firmware build, after
# cmake/FirmwareFiles.cmake and Test/Firmware/Modules.cmake (the files it
# puts into the images).

# Firmware builds: every x86-64 OVMF build of Debian 12 (five) and Debian 13
# (four), each declared once with what booting it needs, into
# build/firmware/debian/<its file name> (Debian 12's) and
# build/firmware/debian13/<its file name> with the stand-in provider and
# Quorlane, their stock images beside in build/firmware/stock/; what
# booting each needs goes into its QEMU firmware descriptor (the features
# of Debian's own in /usr/share/qemu/firmware/). The 2 MiB code images pair
# with OVMF_VARS.fd, the 4 MiB ones with OVMF_VARS_4M.fd; OVMF.fd holds its
# variable store itself. The Secure Boot builds keep their variables in SMM
# ("requires-smm"); the 2 MiB one also hangs without output (stock too)
# unless S3 is off, so its descriptor claims no "acpi-s3".
#
# The machine's own release is the one whose ovmf is installed: Debian 12's
# has OVMF_CODE.fd, Debian 13's OVMF_CODE_4M.secboot.strictnx.fd. Its builds
# come from /usr/share and are what `make firmware` builds. The other
# release's package is fetched by a build step of firmware-test (nothing is
# fetched at configure time), cached in build/debian12 or build/debian13,
# so that every machine tests all nine builds; a machine with neither fetches
# both.
set(SECURE_BOOT_FEATURES requires-smm secure-boot)
if(EXISTS /usr/share/OVMF/OVMF_CODE.fd)
  set(OVMF_NATIVE 12)
elseif(EXISTS /usr/share/OVMF/OVMF_CODE_4M.secboot.strictnx.fd)
  set(OVMF_NATIVE 13)
else()
  set(OVMF_NATIVE none)
endif()
# quorlane_debian_ovmf(<release> <suite> <root variable> <file ...>): sets
# <root variable> to the folder holding the release's usr/share: / when the
# machine runs it, else the fetch step's cache, whose files it declares.
function(quorlane_debian_ovmf RELEASE SUITE ROOT_VARIABLE)
  if(OVMF_NATIVE STREQUAL RELEASE)
    set(${ROOT_VARIABLE} "" PARENT_SCOPE)
    return()
  endif()
  set(FETCH_DIR ${QUORLANE_OUTPUT_DIR}/debian${RELEASE})
  list(TRANSFORM ARGN PREPEND ${FETCH_DIR}/root/ OUTPUT_VARIABLE FILES)
  add_custom_command(OUTPUT ${FILES}
    COMMAND sh -c "\"$0\" ${SUITE} \"$1\" >/dev/null" ${ROOT}/Test/Firmware/debian-ovmf.sh ${FETCH_DIR}
    COMMENT "fetching Debian ${RELEASE}'s ovmf (${SUITE}) into ${FETCH_DIR}, once, from the machine's Debian archive"
    VERBATIM)
  set(${ROOT_VARIABLE} ${FETCH_DIR}/root PARENT_SCOPE)
endfunction()
set(TEST12)
set(TEST13)
if(NOT OVMF_NATIVE STREQUAL 12)
  set(TEST12 TEST)
endif()
if(NOT OVMF_NATIVE STREQUAL 13)
  set(TEST13 TEST)
endif()

quorlane_debian_ovmf(12 bookworm OVMF12_ROOT usr/share/OVMF/OVMF_CODE_4M.fd usr/share/OVMF/OVMF_CODE.fd
  usr/share/OVMF/OVMF_CODE_4M.secboot.fd usr/share/OVMF/OVMF_CODE.secboot.fd usr/share/OVMF/OVMF_VARS_4M.fd
  usr/share/OVMF/OVMF_VARS.fd usr/share/ovmf/OVMF.fd)
set(OVMF ${OVMF12_ROOT}/usr/share/OVMF)
quorlane_firmware_build(OVMF_CODE_4M.fd IN ${OVMF}/OVMF_CODE_4M.fd VARS ${OVMF}/OVMF_VARS_4M.fd FEATURES acpi-s3 ${TEST12})
quorlane_firmware_build(OVMF_CODE.fd IN ${OVMF}/OVMF_CODE.fd VARS ${OVMF}/OVMF_VARS.fd FEATURES acpi-s3 ${TEST12})
quorlane_firmware_build(OVMF.fd IN ${OVMF12_ROOT}/usr/share/ovmf/OVMF.fd UNIFIED FEATURES acpi-s3 ${TEST12})
quorlane_firmware_build(OVMF_CODE_4M.secboot.fd IN ${OVMF}/OVMF_CODE_4M.secboot.fd VARS ${OVMF}/OVMF_VARS_4M.fd
  FEATURES acpi-s3 ${SECURE_BOOT_FEATURES} ${TEST12})
quorlane_firmware_build(OVMF_CODE.secboot.fd IN ${OVMF}/OVMF_CODE.secboot.fd VARS ${OVMF}/OVMF_VARS.fd
  FEATURES ${SECURE_BOOT_FEATURES} ${TEST12})

# Debian 13's: the 4 MiB builds pair with the package's own empty store; the
# Secure Boot ones, strict NX included, keep their variables in SMM as Debian
# 12's do; OVMF.fd holds its store itself.
quorlane_debian_ovmf(13 trixie OVMF13_ROOT usr/share/OVMF/OVMF_CODE_4M.fd usr/share/OVMF/OVMF_CODE_4M.secboot.fd
  usr/share/OVMF/OVMF_CODE_4M.secboot.strictnx.fd usr/share/OVMF/OVMF_VARS_4M.fd usr/share/ovmf/OVMF.fd)
set(OVMF13 ${OVMF13_ROOT}/usr/share/OVMF)
quorlane_firmware_build(debian13/OVMF_CODE_4M.fd IN ${OVMF13}/OVMF_CODE_4M.fd VARS ${OVMF13}/OVMF_VARS_4M.fd
  FEATURES acpi-s3 OUTPUT debian13/OVMF_CODE_4M.fd ${TEST13})
quorlane_firmware_build(debian13/OVMF_CODE_4M.secboot.fd IN ${OVMF13}/OVMF_CODE_4M.secboot.fd
  VARS ${OVMF13}/OVMF_VARS_4M.fd FEATURES acpi-s3 ${SECURE_BOOT_FEATURES}
  OUTPUT debian13/OVMF_CODE_4M.secboot.fd ${TEST13})
quorlane_firmware_build(debian13/OVMF_CODE_4M.secboot.strictnx.fd IN ${OVMF13}/OVMF_CODE_4M.secboot.strictnx.fd
  VARS ${OVMF13}/OVMF_VARS_4M.fd FEATURES acpi-s3 ${SECURE_BOOT_FEATURES}
  OUTPUT debian13/OVMF_CODE_4M.secboot.strictnx.fd ${TEST13})
quorlane_firmware_build(debian13/OVMF.fd IN ${OVMF13_ROOT}/usr/share/ovmf/OVMF.fd UNIFIED FEATURES acpi-s3
  OUTPUT debian13/OVMF.fd ${TEST13})

# The images below are made from the machine's own 4 MiB builds (Debian
# 12's where it runs neither), so that `make firmware` needs no network.
if(OVMF_NATIVE STREQUAL 13)
  set(NATIVE_4M debian13/OVMF_CODE_4M.fd)
  set(NATIVE_4M_SECBOOT debian13/OVMF_CODE_4M.secboot.fd)
else()
  set(NATIVE_4M OVMF_CODE_4M.fd)
  set(NATIVE_4M_SECBOOT OVMF_CODE_4M.secboot.fd)
endif()
get_property(NATIVE_4M_IMAGE GLOBAL PROPERTY QUORLANE_FIRMWARE_BUILD_${NATIVE_4M}_OUTPUT)
get_property(NATIVE_4M_SECBOOT_IMAGE GLOBAL PROPERTY QUORLANE_FIRMWARE_BUILD_${NATIVE_4M_SECBOOT}_OUTPUT)

# A platform's own image (make firmware FIRMWARE=<path>): the same files
# into build/firmware/custom/<its file name> (target firmware-custom); what
# booting it needs comes from the QEMU firmware descriptor <path>.json if
# there is one (its executable is replaced by the built image), else the
# rig's defaults (q35, Debian's OVMF_VARS_4M.fd).
set(QUORLANE_CUSTOM_FIRMWARE "" CACHE FILEPATH "a firmware image of one's own to add the driver to")
if(QUORLANE_CUSTOM_FIRMWARE)
  cmake_path(GET QUORLANE_CUSTOM_FIRMWARE FILENAME CUSTOM)
  # The name becomes a file of build/firmware/custom/ and part of QEMU's
  # -drive option, where ',' or ':' would mean something else.
  if(NOT CUSTOM MATCHES "^[A-Za-z0-9._+-]+$")
    message(FATAL_ERROR "FIRMWARE=${QUORLANE_CUSTOM_FIRMWARE}: give the image a file name of letters, digits and . _ + - only")
  endif()
  if(EXISTS ${QUORLANE_CUSTOM_FIRMWARE}.json)
    set(CUSTOM_BOOT DESCRIPTOR ${QUORLANE_CUSTOM_FIRMWARE}.json)
  else()
    set(CUSTOM_BOOT VARS /usr/share/OVMF/OVMF_VARS_4M.fd FEATURES acpi-s3)
  endif()
  get_property(IMAGES GLOBAL PROPERTY QUORLANE_FIRMWARE_IMAGES)
  quorlane_firmware_build(custom/${CUSTOM} IN ${QUORLANE_CUSTOM_FIRMWARE} ${CUSTOM_BOOT}
    OUTPUT custom/${CUSTOM})
  # Only its own target builds it.
  set_property(GLOBAL PROPERTY QUORLANE_FIRMWARE_IMAGES ${IMAGES})
  add_custom_target(firmware-custom DEPENDS ${QUORLANE_OUTPUT_DIR}/firmware/custom/${CUSTOM})
endif()

# Further images of the machine's 4 MiB build: `firmware` builds the two that a user
# boots (the second without the provider); `firmware-test` adds the ones
# the dispatched tests and the bench boot.
set(MODULES ${QUORLANE_OUTPUT_DIR}/firmware/modules)
quorlane_firmware_image(OVMF_CODE.fd BUILD ${NATIVE_4M}
  FILES ${PROVIDER_FFS} ${FFS})
quorlane_firmware_image(OVMF_CODE-noprovider.fd BUILD ${NATIVE_4M}
  FILES ${FFS})
quorlane_firmware_image(test/OVMF_CODE-probe.fd BUILD ${NATIVE_4M} TEST
  FILES ${PROVIDER_FFS} ${FFS} ${MODULES}/DispatchProbe.ffs)
quorlane_firmware_image(test/OVMF_CODE-levelhob.fd BUILD ${NATIVE_4M} TEST
  FILES ${MODULES}/LevelHobProvider.ffs ${FFS} ${MODULES}/DispatchProbe.ffs)
# The bench boots Debian 12's 4 MiB build on every machine (Debian 13
# fetches it), so that its instruction counts are those of one firmware.
set(BENCH_4M OVMF_CODE_4M.fd)
quorlane_firmware_image(bench/OVMF_CODE.fd BUILD ${BENCH_4M} TEST
  FILES ${PROVIDER_FFS} ${FFS})
quorlane_firmware_image(bench/OVMF_CODE-provideronly.fd BUILD ${BENCH_4M} TEST
  FILES ${PROVIDER_FFS})
include(Bench/Qemu/BenchFirmware.cmake)   # the bench's further images: empty driver, HOB lists
# Quorlane without the provider in a build with SMM: the dependency must
# hold it back there too.
quorlane_firmware_image(test/OVMF_CODE_4M.secboot-noprovider.fd BUILD ${NATIVE_4M_SECBOOT} TEST
  FILES ${FFS})
include(${ROOT}/Test/Firmware/Upgrade.cmake)  # Quorlane replaced in a built image
include(${ROOT}/Test/Firmware/Layouts.cmake)  # the test images of each PI layout
get_property(FIRMWARE_IMAGES GLOBAL PROPERTY QUORLANE_FIRMWARE_IMAGES)
get_property(TEST_IMAGES GLOBAL PROPERTY QUORLANE_FIRMWARE_TEST_IMAGES)
add_custom_target(firmware DEPENDS ${FIRMWARE_IMAGES})
add_custom_target(firmware-test DEPENDS ${FIRMWARE_IMAGES} ${TEST_IMAGES})

