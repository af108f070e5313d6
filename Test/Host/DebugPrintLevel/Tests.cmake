# The library against the real debug library and a recording serial port
# (no module, so no other level instance in the link).
quorlane_host_test(DebugPrintLevelTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugPrintLevelTest.cpp
          ${ROOT}/Library/DebugPrintLevelLib/DebugPrintLevelLib.cpp
          ${ROOT}/Test/Host/Fake/RecordingSerialPort.cpp
  LIBS QuorlaneSim QuorlaneBase
  LEVEL_LIB_INTERNALS)

# The library inside Quorlane's composition, entered through _ModuleEntryPoint.
quorlane_host_test(DebugPrintLevelModuleTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugPrintLevelModuleTest.cpp
  LIBS QuorlaneOnSim
  LEVEL_LIB_INTERNALS)
