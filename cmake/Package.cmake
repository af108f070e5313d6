# The Debian binary package (make package): CPack's DEB generator over what
# cmake/Install.cmake installs, under /usr, into
# build/package/quorlane_<version>_amd64.deb. One package: the static
# QuorlaneSettings for an initramfs is in it too (lib/quorlane/), since it
# is the same tool, and a second package for one file would only split it.
# Signed images go in only as the packaged images plus the platform owner's
# signature (cmake/InstallSigned.cmake): the package is built where the key
# is, so no separate -signed package (Debian's way when the signing key
# lives on other machines than the build) is needed to keep the two apart.

# Debian wants a copyright file and, for a package without a Debian
# revision, a changelog.gz in its doc folder; the changelog's date is the
# last commit's, so that the same source gives the same package.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%aD
  OUTPUT_VARIABLE QUORLANE_SOURCE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUORLANE_SOURCE_DATE_RFC2822)
  set(QUORLANE_SOURCE_DATE_RFC2822 "Thu, 01 Jan 1970 00:00:00 +0000")
endif()
set(QUORLANE_MAINTAINER "Quorlane maintainers <maintainers@users.noreply.c-seed-9e7e4e2c.example>")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${QUORLANE_GZIP} -9nkf ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
  VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/Debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorlane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${QUORLANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UEFI DXE driver that republishes the HII protocol, and its host tools")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorlane is an x86-64 UEFI boot-service driver: it finds the platform's
HII protocol and installs the same interface under a second GUID, with a
debug console on both legacy UARTs and a debug print level from the
build, a PI HOB or CMOS.
.
This package holds the driver (Quorlane.efi and its PI firmware file
Quorlane.ffs), the DebugMask UEFI Shell tool, and the quorlane command:
quorlane ffs makes a firmware file, quorlane insert, replace and list
add, upgrade and list the files of a firmware image, quorlane measure
prints what a measured boot logs, and quorlane settings sets the next
boot's debug level and baud rate from Linux (also as a static binary for
an initramfs).")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME quorlane_${PROJECT_VERSION}_amd64.deb)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_OUTPUT_FILE_PREFIX ${QUORLANE_OUTPUT_DIR}/package)
include(CPack)
