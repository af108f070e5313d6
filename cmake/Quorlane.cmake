# Compile and link flags of every Quorlane build, and the functions that
# declare its images, host tools and host test targets. Used only by the
# top-level CMakeLists.txt, which says what is built from what.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Where the images and firmware files land (the README's build/ paths).
set(QUORLANE_OUTPUT_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH "folder the images and firmware files are written to")

# Every build: warnings are errors, and assertion lines name files by their
# repository-relative path wherever the checkout lives.
set(QUORLANE_COMMON_FLAGS -Wall -Wextra -Werror -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

#
# Firmware: freestanding code for a UEFI image. No red zone and no SSE (the
# firmware's interrupt handlers do not save vector state), no stack probes or
# protector (no runtime to provide them), no unwind tables, wide characters of
# 16 bits as UEFI strings are, sections per function so lld-link drops what
# nothing calls, and no build path anywhere in the output. Optimised for
# size; switches as compare chains rather than jump tables, which for the
# few-case switches here are larger than the compares they replace (the
# driver image: 128 bytes less).
#
set(QUORLANE_FIRMWARE_FLAGS ${QUORLANE_COMMON_FLAGS}
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
  -mno-red-zone -mgeneral-regs-only -mno-stack-arg-probe -fshort-wchar
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -Oz -fno-jump-tables
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# No C runtime, relocatable, unreferenced and identical code folded away, and
# no timestamp or debug directory: the same sources give the same bytes.
set(QUORLANE_FIRMWARE_LINK_FLAGS /nodefaultlib /dynamicbase /opt:ref /opt:icf /timestamp:0 /debug:none)

# Host builds (tests, fuzz targets, benchmarks, tools).
set(QUORLANE_HOST_FLAGS ${QUORLANE_COMMON_FLAGS} -Wno-missing-field-initializers)
set(QUORLANE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

#
# quorlane_uefi_image(<name>
#     SOURCES <file ...>            | OBJECTS_OF <image>
#     SETTINGS <folder of PcdValues.h>
#     ENTRY <symbol>
#     SUBSYSTEM efi_boot_service_driver | efi_application
#     [INCLUDES <folder ...>] [DEFINES <name=value ...>] [LINK_OPTIONS <lld-link option ...>]
#     [LTO] [MAP] [OUTPUT <path under QUORLANE_OUTPUT_DIR>] [EXCLUDE_FROM_ALL])
#
# Builds <OUTPUT> (default <name>.efi): a PE32+ image of the given subsystem
# entered at ENTRY. The sources are compiled once into the object library
# <name>_objects, in sorted order so that the link order does not depend on
# how the list is written; OBJECTS_OF links another image's objects again
# (with other link options). LTO compiles to bitcode and lets lld-link
# optimise the whole image. MAP writes <output>.map beside the image.
#
function(quorlane_uefi_image NAME)
  cmake_parse_arguments(PARSE_ARGV 1 IMAGE "LTO;MAP;EXCLUDE_FROM_ALL"
    "SETTINGS;ENTRY;SUBSYSTEM;OUTPUT;OBJECTS_OF" "SOURCES;INCLUDES;DEFINES;LINK_OPTIONS")
  if(IMAGE_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorlane_uefi_image(${NAME}): unknown arguments ${IMAGE_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT IMAGE_SUBSYSTEM MATCHES "^(efi_boot_service_driver|efi_application)$")
    message(FATAL_ERROR "quorlane_uefi_image(${NAME}): SUBSYSTEM must be efi_boot_service_driver or efi_application")
  endif()
  if(NOT IMAGE_ENTRY)
    message(FATAL_ERROR "quorlane_uefi_image(${NAME}): ENTRY is required")
  endif()

  if(IMAGE_OBJECTS_OF)
    set(OBJECTS ${IMAGE_OBJECTS_OF}_objects)
  else()
    if(NOT IMAGE_SOURCES OR NOT IMAGE_SETTINGS)
      message(FATAL_ERROR "quorlane_uefi_image(${NAME}): SOURCES and SETTINGS are required")
    endif()
    set(OBJECTS ${NAME}_objects)
    set(SOURCES ${IMAGE_SOURCES})
    list(SORT SOURCES)
    add_library(${OBJECTS} OBJECT EXCLUDE_FROM_ALL ${SOURCES})
    # The settings folder comes first: it is where <PcdValues.h> is found.
    target_include_directories(${OBJECTS} PRIVATE ${IMAGE_SETTINGS} ${IMAGE_INCLUDES} ${QUORLANE_BASE_INCLUDE_DIRS})
    target_compile_definitions(${OBJECTS} PRIVATE ${IMAGE_DEFINES})
    target_compile_options(${OBJECTS} PRIVATE ${QUORLANE_FIRMWARE_FLAGS} $<$<BOOL:${IMAGE_LTO}>:-flto>)
    set_target_properties(${OBJECTS} PROPERTIES QUORLANE_LTO "${IMAGE_LTO}")
  endif()

  if(NOT IMAGE_OUTPUT)
    set(IMAGE_OUTPUT ${NAME}.efi)
  endif()
  cmake_path(ABSOLUTE_PATH IMAGE_OUTPUT BASE_DIRECTORY ${QUORLANE_OUTPUT_DIR} OUTPUT_VARIABLE OUTPUT)
  cmake_path(GET OUTPUT PARENT_PATH OUTPUT_DIR)
  cmake_path(GET OUTPUT STEM OUTPUT_STEM)
  cmake_path(GET OUTPUT EXTENSION OUTPUT_EXTENSION)

  set(EXCLUDE)
  if(IMAGE_EXCLUDE_FROM_ALL)
    set(EXCLUDE EXCLUDE_FROM_ALL)
  endif()
  add_executable(${NAME} ${EXCLUDE} $<TARGET_OBJECTS:${OBJECTS}>)
  set_target_properties(${NAME} PROPERTIES
    LINKER_LANGUAGE CXX
    RUNTIME_OUTPUT_DIRECTORY ${OUTPUT_DIR}
    OUTPUT_NAME ${OUTPUT_STEM}
    SUFFIX ${OUTPUT_EXTENSION})
  set(MAP_OPTION)
  if(IMAGE_MAP)
    set(MAP_OPTION /map:${OUTPUT_DIR}/${OUTPUT_STEM}.map)
  endif()
  target_link_options(${NAME} PRIVATE /subsystem:${IMAGE_SUBSYSTEM} /entry:${IMAGE_ENTRY}
    ${QUORLANE_FIRMWARE_LINK_FLAGS} ${IMAGE_LINK_OPTIONS} ${MAP_OPTION})
endfunction()

#
# quorlane_host_tool(<name> SOURCES <file ...> [INCLUDES <folder ...>] [LIBRARIES <lib ...>])
#
# A program run on the build machine (in the tools build, build/tools).
#
function(quorlane_host_tool NAME)
  cmake_parse_arguments(PARSE_ARGV 1 TOOL "" "" "SOURCES;INCLUDES;LIBRARIES")
  add_executable(${NAME} ${TOOL_SOURCES})
  target_include_directories(${NAME} PRIVATE ${TOOL_INCLUDES} ${QUORLANE_BASE_INCLUDE_DIRS})
  target_link_libraries(${NAME} PRIVATE ${TOOL_LIBRARIES})
  target_compile_options(${NAME} PRIVATE ${QUORLANE_HOST_FLAGS})
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

#
# quorlane_debug_property_mask(<variable> <value>)
#
# Checks a PcdDebugPropertyMask given to the build and sets <variable> to it
# in hex. The debug library knows bits 0x01 assertions, 0x02 debug prints,
# 0x04 debug code, 0x08 clear memory, 0x10 breakpoint on assertion and 0x20
# dead loop on assertion; anything else is refused.
#
function(quorlane_debug_property_mask VARIABLE VALUE)
  set(KNOWN "0x01 assertions, 0x02 debug prints, 0x04 debug code, 0x08 clear memory, 0x10 breakpoint on assertion, 0x20 dead loop on assertion")
  # Leading zeros aside, more than 8 digits cannot be a mask (and would
  # overflow CMake's 64-bit arithmetic).
  string(REGEX REPLACE "^0[xX]" "" DIGITS "${VALUE}")
  string(REGEX REPLACE "^0+(.)" "\\1" DIGITS "${DIGITS}")
  string(LENGTH "${DIGITS}" LENGTH)
  if(NOT VALUE MATCHES "^(0[xX][0-9A-Fa-f]+|[0-9]+)$" OR LENGTH GREATER 8)
    message(FATAL_ERROR "DEBUG_PROPERTY_MASK='${VALUE}' is not a property mask: give 0x-prefixed hex or decimal "
      "up to 0x3F, from the bits ${KNOWN} (for example 0x0F: assertions reported, no breakpoint)")
  endif()
  math(EXPR UNKNOWN "${VALUE} & ~0x3F" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT UNKNOWN EQUAL 0)
    message(FATAL_ERROR "DEBUG_PROPERTY_MASK=${VALUE} sets bits ${UNKNOWN} that the debug library does not know; "
      "it knows ${KNOWN}")
  endif()
  math(EXPR HEX "${VALUE}" OUTPUT_FORMAT HEXADECIMAL)
  set(${VARIABLE} ${HEX} PARENT_SCOPE)
endfunction()
