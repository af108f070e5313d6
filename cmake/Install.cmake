# What `cmake --install` puts on a Linux machine, and the Debian package
# made from the same (make install PREFIX=..., make package). Included by the
# top-level CMakeLists.txt in the firmware build, after the firmware files:
# the images land in this build, the host tools in its tools folder.
#   bin/                 FfsBuild, FvInsert, Measure
#   sbin/                QuorlaneSettings (writes CMOS through the kernel: root's)
#   lib/quorlane/        QuorlaneSettings-static, for an initramfs without a libc
#   share/quorlane/      Quorlane.efi, Quorlane.ffs, DebugMask.efi and its Shell help
#                        file DebugMask.man (signed/: the copies `make sign`
#                        made, when it has)
#   share/man/man1, man8 one page per host tool, made by help2man from the
#                        tool's own --help and --version and Tools/Host/<tool>/<tool>.h2m
#   share/doc/quorlane/  README.md and the user's guides, Docs/User/
include(GNUInstallDirs)

find_program(QUORLANE_HELP2MAN help2man)
find_program(QUORLANE_GZIP gzip REQUIRED)
if(NOT QUORLANE_HELP2MAN)
  message(FATAL_ERROR "help2man not found: it makes the host tools' man pages (apt-get install help2man)")
endif()

# The man pages carry the date of the last commit (SOURCE_DATE_EPOCH), not
# the build's, and gzip -n drops the time stamp: the same source gives the
# same pages.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
  OUTPUT_VARIABLE QUORLANE_SOURCE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUORLANE_SOURCE_DATE)
  set(QUORLANE_SOURCE_DATE 0)
endif()

set(QUORLANE_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(QUORLANE_MAN_PAGES)
foreach(TOOL_SECTION FfsBuild:1 FvInsert:1 Measure:1 QuorlaneSettings:8)
  string(REPLACE ":" ";" TOOL_SECTION ${TOOL_SECTION})
  list(GET TOOL_SECTION 0 TOOL)
  list(GET TOOL_SECTION 1 SECTION)
  set(INCLUDE_FILE ${CMAKE_SOURCE_DIR}/Tools/Host/${TOOL}/${TOOL}.h2m)
  set(PAGE ${QUORLANE_MAN_DIR}/${TOOL}.${SECTION})
  add_custom_command(OUTPUT ${PAGE}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLANE_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUORLANE_SOURCE_DATE} LC_ALL=C.UTF-8
      ${QUORLANE_HELP2MAN} --no-info --no-discard-stderr --section=${SECTION} --source=Quorlane
        --include=${INCLUDE_FILE} --output=${PAGE} ${QUORLANE_TOOLS_DIR}/${TOOL}
    COMMAND ${QUORLANE_GZIP} -9nf ${PAGE}
    DEPENDS quorlane_host_tools ${QUORLANE_TOOLS_DIR}/${TOOL} ${INCLUDE_FILE}
    COMMENT "man page ${TOOL}(${SECTION})"
    VERBATIM)
  list(APPEND QUORLANE_MAN_PAGES ${PAGE}.gz)
  install(FILES ${PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${SECTION})
endforeach()
add_custom_target(man-pages ALL DEPENDS ${QUORLANE_MAN_PAGES})

install(PROGRAMS ${QUORLANE_TOOLS_DIR}/FfsBuild ${QUORLANE_TOOLS_DIR}/FvInsert ${QUORLANE_TOOLS_DIR}/Measure DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${QUORLANE_TOOLS_DIR}/QuorlaneSettings DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(PROGRAMS ${QUORLANE_TOOLS_DIR}/QuorlaneSettings-static DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorlane)
# The tools build with debug information; an installed copy carries none
# (cmake --install --strip, and the package, which is always stripped).
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(TOOL bin/FfsBuild bin/FvInsert bin/Measure sbin/QuorlaneSettings lib/quorlane/QuorlaneSettings-static)
      execute_process(COMMAND strip --strip-unneeded "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TOOL}"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]])

set(QUORLANE_SHARE ${CMAKE_INSTALL_DATADIR}/quorlane)
install(FILES ${QUORLANE_OUTPUT_DIR}/Quorlane.efi ${QUORLANE_OUTPUT_DIR}/Quorlane.ffs ${QUORLANE_OUTPUT_DIR}/DebugMask.man
  ${QUORLANE_OUTPUT_DIR}/DebugMask.efi DESTINATION ${QUORLANE_SHARE})
# Signed copies only when `make sign` has made them (signing needs the
# platform owner's key): looked for at install time, so that an install
# without them has no empty signed/ folder.
install(CODE "
  foreach(IMAGE Quorlane DebugMask)
    if(EXISTS \"${QUORLANE_OUTPUT_DIR}/signed/\${IMAGE}.efi\")
      file(INSTALL \"${QUORLANE_OUTPUT_DIR}/signed/\${IMAGE}.efi\"
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUORLANE_SHARE}/signed\")
    endif()
  endforeach()
")

set(QUORLANE_DOC ${CMAKE_INSTALL_DATADIR}/doc/quorlane)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${QUORLANE_DOC})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Docs/User/ DESTINATION ${QUORLANE_DOC})

include(cmake/Package.cmake)
