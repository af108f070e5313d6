quorlane_host_test(PlatformHookTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformHookTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)

quorlane_host_test(DualUartSerialPortTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DualUartSerialPortTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)

# The serial library with a hook of the test's own.
quorlane_host_test(SerialPortHookFailureTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HookFailureTest.cpp
          ${ROOT}/Library/DualUartSerialPortLib/DualUartSerialPortLib.cpp
          ${ROOT}/Test/Host/Fake/FixedDebugLevel.cpp
  LIBS quorlane_sim quorlane_base)

quorlane_host_test(SerialConsoleModuleTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SerialConsoleModuleTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)
