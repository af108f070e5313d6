# The GUIDs that scripts need, in the registry form they read: C++ takes each
# GUID from its header, and the shell and Python scripts read the files this
# writes from those same headers, so that no script types a GUID out again.
#   build/guids/product.sh   the driver's, the tools' and the PI GUIDs the
#                            bench and fuzz scripts use (the product's headers)
#   build/guids/expected.sh  what the tests expect (Test/Include/ExpectedGuids.h,
#                            the tests' own copy, never the product's)
# Each line is NAME=XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX: a shell sources the
# file, Python splits the lines. The firmware build writes them into
# QUORLANE_OUTPUT_DIR, where the scripts look; a host build into its own
# folder, for the test that checks them. Each NAME is also set as a CMake
# variable here.

# quorlane_guid_file(<output> HEADERS <header ...> [EXTRA <NAME=GUID ...>])
# Every `#define <NAME> { 0x..., 0x..., 0x..., { 8 bytes } }` of the headers.
function(quorlane_guid_file OUTPUT)
  cmake_parse_arguments(PARSE_ARGV 1 GUIDS "" "" "HEADERS;EXTRA")
  if(GUIDS_UNPARSED_ARGUMENTS OR NOT GUIDS_HEADERS)
    message(FATAL_ERROR "quorlane_guid_file(${OUTPUT}): HEADERS <header ...> [EXTRA <NAME=GUID ...>]")
  endif()
  set(TEXT "# Written by the build (cmake/QuorlaneGuids.cmake) from these headers; edit them, not this.\n")
  foreach(HEADER ${GUIDS_HEADERS})
    file(RELATIVE_PATH SHOWN ${CMAKE_SOURCE_DIR} ${HEADER})
    string(APPEND TEXT "#   ${SHOWN}\n")
  endforeach()
  set(NAMES)
  foreach(HEADER ${GUIDS_HEADERS})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HEADER})
    file(READ ${HEADER} CONTENT)
    string(REPLACE "\\\n" " " CONTENT "${CONTENT}")
    string(REGEX MATCHALL "#define[ \t]+[A-Za-z0-9_]+[ \t]+{[^{}]*{[^{}]*}[ \t]*}" DEFINES "${CONTENT}")
    foreach(DEFINE ${DEFINES})
      string(REGEX REPLACE "^#define[ \t]+([A-Za-z0-9_]+).*" "\\1" NAME "${DEFINE}")
      string(REGEX MATCHALL "0[xX][0-9A-Fa-f]+" FIELDS "${DEFINE}")
      list(LENGTH FIELDS COUNT)
      if(NOT COUNT EQUAL 11)
        message(FATAL_ERROR "${HEADER}: ${NAME} is not a GUID of 11 hexadecimal fields")
      endif()
      set(GUID "")
      set(INDEX 0)
      foreach(FIELD ${FIELDS})
        if(INDEX EQUAL 0)
          set(WIDTH 8)
        elseif(INDEX LESS 3)
          set(WIDTH 4)
        else()
          set(WIDTH 2)
        endif()
        string(SUBSTRING "${FIELD}" 2 -1 DIGITS)
        string(TOUPPER "${DIGITS}" DIGITS)
        string(REGEX REPLACE "^0+(.)" "\\1" DIGITS "${DIGITS}")
        string(LENGTH "${DIGITS}" LENGTH)
        if(LENGTH GREATER WIDTH)
          message(FATAL_ERROR "${HEADER}: ${NAME}: ${FIELD} does not fit its ${WIDTH} digits")
        endif()
        math(EXPR PAD "${WIDTH} - ${LENGTH}")
        string(REPEAT "0" ${PAD} ZEROS)
        string(APPEND GUID "${ZEROS}${DIGITS}")
        if(INDEX MATCHES "^[0124]$")
          string(APPEND GUID "-")
        endif()
        math(EXPR INDEX "${INDEX} + 1")
      endforeach()
      list(APPEND NAMES ${NAME})
      string(APPEND TEXT "${NAME}=${GUID}\n")
      set(${NAME} ${GUID} PARENT_SCOPE)
    endforeach()
  endforeach()
  # CMake's regular expressions have no {n}: the registry form spelt out.
  string(REPEAT "[0-9A-F]" 4 HEX4)
  set(REGISTRY_FORM "${HEX4}${HEX4}-${HEX4}-${HEX4}-${HEX4}-${HEX4}${HEX4}${HEX4}")
  foreach(ENTRY ${GUIDS_EXTRA})
    if(NOT ENTRY MATCHES "^([A-Za-z0-9_]+)=(${REGISTRY_FORM})$")
      message(FATAL_ERROR "quorlane_guid_file(${OUTPUT}): EXTRA ${ENTRY} is not NAME=<upper-case registry-form GUID>")
    endif()
    list(APPEND NAMES ${CMAKE_MATCH_1})
    string(APPEND TEXT "${ENTRY}\n")
    set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
  endforeach()
  list(LENGTH NAMES COUNT)
  list(REMOVE_DUPLICATES NAMES)
  list(LENGTH NAMES UNIQUE)
  if(NOT COUNT EQUAL UNIQUE)
    message(FATAL_ERROR "quorlane_guid_file(${OUTPUT}): a name is defined twice in ${GUIDS_HEADERS}")
  endif()
  # Rewritten only when a GUID changes, so nothing that reads it rebuilds.
  file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${TEXT}" @ONLY)
endfunction()

if(QUORLANE_FIRMWARE)
  set(QUORLANE_GUID_DIR ${QUORLANE_OUTPUT_DIR}/guids)
else()
  set(QUORLANE_GUID_DIR ${CMAKE_BINARY_DIR}/guids)
endif()
set(QUORLANE_PRODUCT_GUID_HEADERS
  ${CMAKE_SOURCE_DIR}/Include/Guid/QuorlaneHii.h
  ${CMAKE_SOURCE_DIR}/Include/Library/DebugPrintLevelLib.h
  ${CMAKE_SOURCE_DIR}/Base/Include/Protocol/DebugMask.h
  ${CMAKE_SOURCE_DIR}/Tools/Host/FfsBuild/QuorlaneFfs.h
  ${CMAKE_SOURCE_DIR}/Base/Include/Guid/HobList.h
  ${CMAKE_SOURCE_DIR}/Base/Include/Pi/PiFirmwareFile.h
  ${CMAKE_SOURCE_DIR}/Base/Include/Pi/PiFirmwareVolume.h)
# The stand-in HII provider's firmware file: no C++ names it, the build gives
# it to FfsBuild.
quorlane_guid_file(${QUORLANE_GUID_DIR}/product.sh
  HEADERS ${QUORLANE_PRODUCT_GUID_HEADERS}
  EXTRA TEST_HII_PROVIDER_FILE_GUID=6C1B8F52-3E7A-4D09-A5C4-2F90D7B1E36A)
quorlane_guid_file(${QUORLANE_GUID_DIR}/expected.sh HEADERS ${CMAKE_SOURCE_DIR}/Test/Include/ExpectedGuids.h)
