# At install time (cmake/Install.cmake): the signed copies of Quorlane.efi
# and DebugMask.efi that `make sign` left, installed only when
#  - no key of the build's own signed them: the build's PK, KEK and db keys
#    and the never-enrolled test key are throw-away keys made for the QEMU
#    rig, and an image they signed boots only on a machine that enrolled
#    them (sbverify against each of their certificates), and
#  - each is the image installed beside it plus a signature: equal PE
#    Authenticode SHA-256 (the digest the signature covers, Measure --pe),
#    since a signed copy of an older build or of a patched level word would
#    otherwise ship as if it were the package's driver.
# A copy signed by the build's keys is left out with a note; a copy signed
# by another key that is not the installed image stops the install.
# Set by the caller: QUORLANE_SIGNED_DIR, QUORLANE_UNSIGNED_DIR,
# QUORLANE_BUILD_KEY_DIRS, QUORLANE_MEASURE, QUORLANE_SIGNED_DESTINATION.
set(BUILD_CERTS)
foreach(DIR ${QUORLANE_BUILD_KEY_DIRS})
  file(GLOB CERTS ${DIR}/*.crt)
  list(APPEND BUILD_CERTS ${CERTS})
endforeach()
foreach(IMAGE Quorlane DebugMask)
  set(SIGNED ${QUORLANE_SIGNED_DIR}/${IMAGE}.efi)
  if(NOT EXISTS ${SIGNED})
    continue()
  endif()
  set(BUILD_KEY)
  foreach(CERT ${BUILD_CERTS})
    execute_process(COMMAND sbverify --cert ${CERT} ${SIGNED} RESULT_VARIABLE RESULT OUTPUT_QUIET ERROR_QUIET)
    if(RESULT EQUAL 0)
      set(BUILD_KEY ${CERT})
      break()
    endif()
  endforeach()
  if(BUILD_KEY)
    message(STATUS "Not installed: ${SIGNED} is signed with the build's own test key (${BUILD_KEY}); "
      "make sign SIGN_KEY=<your key> SIGN_CERT=<your certificate> for a signed copy to install")
    continue()
  endif()
  execute_process(COMMAND ${QUORLANE_MEASURE} --pe ${QUORLANE_UNSIGNED_DIR}/${IMAGE}.efi --pe ${SIGNED}
    RESULT_VARIABLE RESULT OUTPUT_VARIABLE LINES ERROR_VARIABLE ERROR)
  string(REGEX MATCHALL "SHA-256 [0-9a-f]+" DIGESTS "${LINES}")
  list(LENGTH DIGESTS COUNT)
  if(NOT RESULT EQUAL 0 OR NOT COUNT EQUAL 2)
    message(FATAL_ERROR "${SIGNED}: cannot compare its Authenticode digest with ${IMAGE}.efi's: ${ERROR}")
  endif()
  list(GET DIGESTS 0 UNSIGNED_DIGEST)
  list(GET DIGESTS 1 SIGNED_DIGEST)
  if(NOT UNSIGNED_DIGEST STREQUAL SIGNED_DIGEST)
    message(FATAL_ERROR "${SIGNED} is not the installed ${IMAGE}.efi plus a signature (Authenticode "
      "${SIGNED_DIGEST}, the image's ${UNSIGNED_DIGEST}): make sign again for this build (without LEVEL_WORD), "
      "or remove ${QUORLANE_SIGNED_DIR}")
  endif()
  file(INSTALL ${SIGNED} DESTINATION ${CMAKE_INSTALL_PREFIX}/${QUORLANE_SIGNED_DESTINATION})
endforeach()
