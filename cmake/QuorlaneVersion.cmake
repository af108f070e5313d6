# Quorlane's version, written once, in CMakeLists.txt's project() line, and
# carried from there: to C++ as QuorlaneVersion.h in the build folder
# (QUORLANE_VERSION_INCLUDE_DIR; every host target has it through
# quorlane_host_options, a firmware image through INCLUDES), and to the
# driver's PE header as its image version (QUORLANE_PE_VERSION_OPTION, the
# major and minor version: the header holds no more).
if(NOT PROJECT_VERSION_MAJOR MATCHES "^[0-9]+$" OR NOT PROJECT_VERSION_MINOR MATCHES "^[0-9]+$"
   OR NOT PROJECT_VERSION_PATCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "project(Quorlane VERSION ...): give major.minor.patch, not '${PROJECT_VERSION}'")
endif()
set(QUORLANE_VERSION_INCLUDE_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/QuorlaneVersion.h.in ${QUORLANE_VERSION_INCLUDE_DIR}/QuorlaneVersion.h @ONLY)
set(QUORLANE_PE_VERSION_OPTION /version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
if(TARGET quorlane_host_options)
  target_include_directories(quorlane_host_options INTERFACE ${QUORLANE_VERSION_INCLUDE_DIR})
endif()
