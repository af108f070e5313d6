# Secure Boot, in the firmware build (included by the top-level
# CMakeLists.txt, after the firmware builds). The build's own PK, KEK and db
# key pairs (build/keys/, made once by openssl, never committed and never
# built into an image), the signed
# lists that enrol them, and images signed for platforms that enforce
# Secure Boot (Docs/User/SecureBoot.md).
#   sign         build/signed/: the driver, DebugMask and the test
#                applications, signed with QUORLANE_SIGN_KEY/CERT (make
#                SIGN_KEY=... SIGN_CERT=...) or else the build's db key; the
#                driver's DefaultErrorLevel patched to QUORLANE_LEVEL_WORD
#                (make LEVEL_WORD=...) first when that is set
#   secure-boot  what the Secure Boot checks boot: the enrolled store
#                build/firmware/OVMF_VARS_4M.enrolled.fd (one QEMU boot
#                makes it), the Secure Boot firmware with the driver built
#                in, and build/secure-boot/: images signed with the build's
#                db key, one with a key that is never enrolled
set(SIGN_KEY_DOC "private key make sign signs with (empty: build/keys/db.key)")
set(SIGN_CERT_DOC "its certificate (empty: build/keys/db.crt)")
set(QUORLANE_SIGN_KEY "" CACHE FILEPATH "${SIGN_KEY_DOC}")
set(QUORLANE_SIGN_CERT "" CACHE FILEPATH "${SIGN_CERT_DOC}")
set(QUORLANE_LEVEL_WORD "" CACHE STRING "DefaultErrorLevel of the signed driver (empty: as built)")
set(SIGNING ${ROOT}/Tools/Host/Signing)
set(KEYS ${QUORLANE_OUTPUT_DIR}/keys)
set(SECURE_BOOT ${QUORLANE_OUTPUT_DIR}/secure-boot)
# The outputs are the whole dependency: keys, once made, are kept.
add_custom_command(OUTPUT ${KEYS}/PK.key ${KEYS}/PK.crt ${KEYS}/KEK.key ${KEYS}/KEK.crt ${KEYS}/db.key ${KEYS}/db.crt
  COMMAND ${SIGNING}/make-keys.sh ${KEYS} PK KEK db
  COMMENT "keys ${KEYS}"
  VERBATIM)
add_custom_command(OUTPUT ${SECURE_BOOT}/keys/unenrolled.key ${SECURE_BOOT}/keys/unenrolled.crt
  COMMAND ${SIGNING}/make-keys.sh ${SECURE_BOOT}/keys unenrolled
  COMMENT "key ${SECURE_BOOT}/keys/unenrolled"
  VERBATIM)
set(LISTS)
foreach(NAME PK KEK db)
  list(APPEND LISTS ${KEYS}/${NAME}.esl ${KEYS}/${NAME}.auth)
endforeach()
add_custom_command(OUTPUT ${LISTS}
  COMMAND ${SIGNING}/make-auth-lists.sh ${KEYS} ${KEYS}
  DEPENDS ${KEYS}/PK.key ${KEYS}/PK.crt ${KEYS}/KEK.key ${KEYS}/KEK.crt ${KEYS}/db.crt ${SIGNING}/make-auth-lists.sh
  COMMENT "enrolment lists ${KEYS}/*.auth"
  VERBATIM)

set(SIGN_KEY ${KEYS}/db.key)
set(SIGN_CERT ${KEYS}/db.crt)
set(SIGN_KEY_DEPENDS ${KEYS}/db.key ${KEYS}/db.crt)
# A key and certificate are checked before they are taken, here rather
# than by sbsign: a new choice changes the signing commands, and the
# generator then removes the images signed before, so a choice that cannot
# sign would cost them. A refused choice leaves the cache as it was (the
# cache is written even when the configure step fails): the next run signs
# with the key chosen before, and nothing signed is lost.
if(NOT "${QUORLANE_SIGN_KEY};${QUORLANE_SIGN_CERT}" STREQUAL ";")
  set(PROBLEM)
  if(NOT EXISTS "${QUORLANE_SIGN_KEY}" OR NOT EXISTS "${QUORLANE_SIGN_CERT}")
    set(PROBLEM "give both, a PEM private key and its PEM certificate that exist")
  else()
    # No passphrase is asked for (-passin pass:): sbsign could not ask either.
    execute_process(COMMAND openssl pkey -in ${QUORLANE_SIGN_KEY} -passin pass: -pubout
      OUTPUT_VARIABLE KEY_PUBLIC RESULT_VARIABLE KEY_FAILED ERROR_QUIET)
    execute_process(COMMAND openssl x509 -in ${QUORLANE_SIGN_CERT} -noout -pubkey
      OUTPUT_VARIABLE CERT_PUBLIC RESULT_VARIABLE CERT_FAILED ERROR_QUIET)
    if(KEY_FAILED)
      set(PROBLEM "the key is no PEM private key that openssl reads without a passphrase")
    elseif(CERT_FAILED)
      set(PROBLEM "the certificate is no PEM certificate")
    elseif(NOT KEY_PUBLIC STREQUAL CERT_PUBLIC)
      set(PROBLEM "the key is not the certificate's: they make no signature that verifies")
    endif()
  endif()
  if(PROBLEM)
    set(GIVEN "SIGN_KEY='${QUORLANE_SIGN_KEY}' SIGN_CERT='${QUORLANE_SIGN_CERT}'")
    if("${QUORLANE_SIGN_KEY};${QUORLANE_SIGN_CERT}" STREQUAL "${QUORLANE_SIGN_TAKEN_KEY};${QUORLANE_SIGN_TAKEN_CERT}")
      # The pair taken before no longer signs (moved, replaced): the user says which now.
      message(FATAL_ERROR "${GIVEN}, chosen before: ${PROBLEM}. Give SIGN_KEY and SIGN_CERT again, or "
        "SIGN_KEY= SIGN_CERT= for the build's db key")
    endif()
    set(QUORLANE_SIGN_KEY "${QUORLANE_SIGN_TAKEN_KEY}" CACHE FILEPATH "${SIGN_KEY_DOC}" FORCE)
    set(QUORLANE_SIGN_CERT "${QUORLANE_SIGN_TAKEN_CERT}" CACHE FILEPATH "${SIGN_CERT_DOC}" FORCE)
    if("${QUORLANE_SIGN_TAKEN_KEY}" STREQUAL "")
      set(TAKEN "the build's db key")
    else()
      set(TAKEN "SIGN_KEY=${QUORLANE_SIGN_TAKEN_KEY}")
    endif()
    message(FATAL_ERROR "${GIVEN}: ${PROBLEM}. Not taken: make sign stays with ${TAKEN}, "
      "and what it signed before is kept")
  endif()
  set(SIGN_KEY ${QUORLANE_SIGN_KEY})
  set(SIGN_CERT ${QUORLANE_SIGN_CERT})
  set(SIGN_KEY_DEPENDS)
endif()
set(QUORLANE_SIGN_TAKEN_KEY "${QUORLANE_SIGN_KEY}" CACHE INTERNAL "the SIGN_KEY last taken")
set(QUORLANE_SIGN_TAKEN_CERT "${QUORLANE_SIGN_CERT}" CACHE INTERNAL "the SIGN_CERT last taken")
set(LEVEL_WORD)
if(NOT QUORLANE_LEVEL_WORD STREQUAL "")
  quorlane_level_word(LEVEL_WORD "${QUORLANE_LEVEL_WORD}")
endif()
set(sign_OUTPUTS)
# The Secure Boot build with the driver built in (make firmware's image of
# the machine's own 4 MiB Secure Boot build).
set(secure-boot_OUTPUTS ${NATIVE_4M_SECBOOT_IMAGE})
foreach(IMAGE Quorlane DebugMask QemuTestApp DispatchChecker EnrollKeys)
  set(PATCH)
  # LEVEL_WORD only when given: CMake 3.31 warns (CMP0174) on an empty one.
  if(IMAGE STREQUAL "Quorlane" AND NOT "${LEVEL_WORD}" STREQUAL "")
    set(PATCH LEVEL_WORD ${LEVEL_WORD})
  endif()
  quorlane_signed_image(${QUORLANE_OUTPUT_DIR}/signed/${IMAGE}.efi IMAGE ${IMAGE}
    KEY ${SIGN_KEY} CERT ${SIGN_CERT} KEY_DEPENDS ${SIGN_KEY_DEPENDS} ${PATCH})
  list(APPEND sign_OUTPUTS ${QUORLANE_OUTPUT_DIR}/signed/${IMAGE}.efi)
endforeach()
add_custom_target(sign DEPENDS ${sign_OUTPUTS})

# What the Secure Boot checks boot, under build/secure-boot/: images
# signed with the build's db key, one patched to another level before
# signing, and the driver signed with a key that no store holds.
function(quorlane_secure_boot_image FILE)
  cmake_parse_arguments(PARSE_ARGV 1 SB "" "IMAGE;KEY_DIR;KEY;LEVEL_WORD" "")
  set(PATCH)
  if(SB_LEVEL_WORD)
    set(PATCH LEVEL_WORD ${SB_LEVEL_WORD})
  endif()
  quorlane_signed_image(${SECURE_BOOT}/${FILE} IMAGE ${SB_IMAGE}
    KEY ${SB_KEY_DIR}/${SB_KEY}.key CERT ${SB_KEY_DIR}/${SB_KEY}.crt
    KEY_DEPENDS ${SB_KEY_DIR}/${SB_KEY}.key ${SB_KEY_DIR}/${SB_KEY}.crt ${PATCH})
  set_property(GLOBAL APPEND PROPERTY QUORLANE_SECURE_BOOT_IMAGES ${SECURE_BOOT}/${FILE})
endfunction()
foreach(IMAGE QemuTestApp DispatchChecker EnrollKeys Quorlane)
  quorlane_secure_boot_image(${IMAGE}.efi IMAGE ${IMAGE} KEY_DIR ${KEYS} KEY db)
endforeach()
quorlane_secure_boot_image(Quorlane-level.efi IMAGE Quorlane KEY_DIR ${KEYS} KEY db LEVEL_WORD 0x8000004A)
quorlane_secure_boot_image(Quorlane-unenrolled.efi IMAGE Quorlane KEY_DIR ${SECURE_BOOT}/keys KEY unenrolled)
get_property(SECURE_BOOT_IMAGES GLOBAL PROPERTY QUORLANE_SECURE_BOOT_IMAGES)
list(APPEND secure-boot_OUTPUTS ${SECURE_BOOT_IMAGES})

# The enrolled store: Debian's empty 4 MiB store with db, KEK and PK set by
# the signed enrolment application in one boot of the Secure Boot firmware.
set(ENROLLED ${QUORLANE_OUTPUT_DIR}/firmware/OVMF_VARS_4M.enrolled.fd)
add_custom_command(OUTPUT ${ENROLLED}
  COMMAND ${ROOT}/Test/Firmware/Enroll/enroll-store.sh ${ENROLLED} ${SECURE_BOOT}/enroll ${SECURE_BOOT}/EnrollKeys.efi ${KEYS}
  DEPENDS ${SECURE_BOOT}/EnrollKeys.efi ${LISTS} ${ROOT}/Test/Firmware/Enroll/enroll-store.sh ${ROOT}/Test/Qemu/ovmf-boot.sh
    /usr/share/OVMF/OVMF_CODE_4M.secboot.fd /usr/share/OVMF/OVMF_VARS_4M.fd
  COMMENT "enrolled store ${ENROLLED} (one QEMU boot)"
  VERBATIM)
add_custom_target(secure-boot DEPENDS ${ENROLLED} ${secure-boot_OUTPUTS} ${sign_OUTPUTS})
