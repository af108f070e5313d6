quorlane_host_test(SimPlatformTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimPlatformTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)

quorlane_host_test(PrintLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrintLibTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)

quorlane_host_test(DebugLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugLibTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_test_console)

quorlane_host_test(MemoryLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryLibTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)
