quorlane_host_test(PlatformHookTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformHookTest.cpp
  LIBS QuorlaneOnSim)

quorlane_host_test(DualUartSerialPortTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DualUartSerialPortTest.cpp
  LIBS QuorlaneOnSim
  SERIAL_LIB_INTERNALS)

# Compiled, never run: it only builds while the serial library's typed
# accessors take each 16550 register in its own direction alone.
add_library(UartRegisterDirectionCheck OBJECT ${CMAKE_CURRENT_LIST_DIR}/UartRegisterDirectionCheck.cpp)
target_link_libraries(UartRegisterDirectionCheck PRIVATE quorlane_includes quorlane_serial_lib_internal)

# The serial library with a hook of the test's own.
quorlane_host_test(SerialPortHookFailureTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HookFailureTest.cpp
          ${ROOT}/Library/DualUartSerialPortLib/DualUartSerialPortLib.cpp
          ${ROOT}/Test/Host/Fake/FixedDebugLevel.cpp
  LIBS QuorlaneSim QuorlaneBase)

quorlane_host_test(SerialConsoleModuleTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SerialConsoleModuleTest.cpp
  LIBS QuorlaneOnSim)
