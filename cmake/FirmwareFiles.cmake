# The host tools and the firmware files they make: included by the top-level
# CMakeLists.txt in the firmware build, in its own directory scope, since the
# firmware builds (cmake/FirmwareBuilds.cmake) and the modules of the
# dispatched boots (Test/Firmware/Modules.cmake) depend on these files.

# The host tools, built with the host compiler in a build folder of their
# own from this same description (QUORLANE_BUILD=tools).
include(ExternalProject)
set(QUORLANE_TOOLS_DIR ${QUORLANE_OUTPUT_DIR}/tools)
set(QUORLANE_HOST_CXX g++ CACHE STRING "host C++ compiler for the tools")
ExternalProject_Add(quorlane_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QUORLANE_TOOLS_DIR}
  CMAKE_ARGS -DQUORLANE_BUILD=tools -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCMAKE_CXX_COMPILER=${QUORLANE_HOST_CXX}
             -DQUORLANE_OUTPUT_DIR=${QUORLANE_OUTPUT_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QUORLANE_TOOLS_DIR}/FfsBuild ${QUORLANE_TOOLS_DIR}/FvInsert ${QUORLANE_TOOLS_DIR}/Measure
                   ${QUORLANE_TOOLS_DIR}/QuorlaneSettings ${QUORLANE_TOOLS_DIR}/QuorlaneSettings-static
                   ${QUORLANE_TOOLS_DIR}/MakeLayouts)

# The driver's PI firmware file (PE32 + UI "Quorlane" + version section +
# DXE dependency on the HII source GUID), a one-file test volume for
# firmware parsers, and the raw dependency expression. The version section
# carries the project's version; its build number stays 0, since the same
# source must give the same bytes.
set(FFS ${QUORLANE_OUTPUT_DIR}/Quorlane.ffs)
set(FV ${QUORLANE_OUTPUT_DIR}/QuorlaneTest.fv)
set(DEPEX ${QUORLANE_OUTPUT_DIR}/Quorlane.depex)
add_custom_command(OUTPUT ${FFS} ${FV} ${DEPEX}
  COMMAND ${QUORLANE_TOOLS_DIR}/FfsBuild --image $<TARGET_FILE:Quorlane> --ffs ${FFS} --fv ${FV} --depex ${DEPEX}
    --file-version ${PROJECT_VERSION} --build-number 0
  DEPENDS Quorlane $<TARGET_FILE:Quorlane> quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FfsBuild
  COMMENT "FFS ${FFS}"
  VERBATIM)
add_custom_target(QuorlaneFirmwareFile ALL DEPENDS ${FFS} ${FV} ${DEPEX})

# The stand-in HII provider as a DXE driver file, for firmware images that
# carry it: a fixed file GUID of its own, and dependency TRUE (installing
# one interface needs nothing but the boot services, so the dispatcher may
# start it in its first pass).
set(PROVIDER_FFS ${QUORLANE_OUTPUT_DIR}/TestHiiProvider.ffs)
add_custom_command(OUTPUT ${PROVIDER_FFS}
  COMMAND ${QUORLANE_TOOLS_DIR}/FfsBuild --image $<TARGET_FILE:TestHiiProvider> --ffs ${PROVIDER_FFS}
    --file-guid ${TEST_HII_PROVIDER_FILE_GUID} --ui-name TestHiiProvider --depends-on TRUE
  DEPENDS TestHiiProvider $<TARGET_FILE:TestHiiProvider> quorlane_host_tools ${QUORLANE_TOOLS_DIR}/FfsBuild
  COMMENT "FFS ${PROVIDER_FFS}"
  VERBATIM)
add_custom_target(TestHiiProviderFirmwareFile ALL DEPENDS ${PROVIDER_FFS})

