quorlane_host_test(SimPlatformTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimPlatformTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)
