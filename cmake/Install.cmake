# What `cmake --install` puts on a Linux machine, and the Debian package
# made from the same (make install PREFIX=..., make package). Included by the
# top-level CMakeLists.txt in the firmware build, after the firmware files:
# the images land in this build, the host tools in its tools folder.
#   bin/quorlane         the host tools as one command, and share/man/man1, man8
#                        its pages, share/bash-completion/completions/quorlane:
#                        installed by the tools build's own rules, beside each
#                        tool (quorlane_subcommand(), Tools/Host/Quorlane/)
#   lib/quorlane/        QuorlaneSettings-static, for an initramfs without a libc
#   share/quorlane/      Quorlane.efi, Quorlane.ffs, DebugMask.efi and its Shell help
#                        file DebugMask.man (signed/: the copies `make sign`
#                        made with the platform owner's key, when they are these
#                        images plus a signature)
#   share/doc/quorlane/  README.md and the user's guides, Docs/User/ (nothing
#                        of the test rig)
include(GNUInstallDirs)
find_program(QUORLANE_GZIP gzip REQUIRED)

# The tools build's install rules, as its CMakeLists.txt files declare them
# beside each tool; run with this install's prefix, DESTDIR and --strip.
install(SCRIPT ${QUORLANE_TOOLS_DIR}/cmake_install.cmake)

set(QUORLANE_SHARE ${CMAKE_INSTALL_DATADIR}/quorlane)
install(FILES ${QUORLANE_OUTPUT_DIR}/Quorlane.efi ${QUORLANE_OUTPUT_DIR}/Quorlane.ffs ${QUORLANE_OUTPUT_DIR}/DebugMask.man
  ${QUORLANE_OUTPUT_DIR}/DebugMask.efi DESTINATION ${QUORLANE_SHARE})
# Signed copies only when `make sign` has made them with the platform
# owner's key, and only when each is the image installed beside it plus a
# signature (cmake/InstallSigned.cmake, at install time).
install(CODE "
  set(QUORLANE_SIGNED_DIR \"${QUORLANE_OUTPUT_DIR}/signed\")
  set(QUORLANE_UNSIGNED_DIR \"${QUORLANE_OUTPUT_DIR}\")
  set(QUORLANE_BUILD_KEY_DIRS \"${QUORLANE_OUTPUT_DIR}/keys;${QUORLANE_OUTPUT_DIR}/secure-boot/keys\")
  set(QUORLANE_MEASURE \"${QUORLANE_TOOLS_DIR}/Measure\")
  set(QUORLANE_SIGNED_DESTINATION \"${QUORLANE_SHARE}/signed\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallSigned.cmake\")
")

# The user's guides, one folder (Docs/User/): what a platform engineer
# reads to put the driver into an image, set its level, read its output
# and upgrade it. The maintainer's documents (Docs/Maintainer/: the build,
# the QEMU and host rigs, benchmarks, reliability runs) stay in the source.
set(QUORLANE_DOC ${CMAKE_INSTALL_DATADIR}/doc/quorlane)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${QUORLANE_DOC})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Docs/User/ DESTINATION ${QUORLANE_DOC})

include(cmake/Package.cmake)
