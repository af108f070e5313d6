# Interrupts between any two port accesses of the start-up and of serial
# writes, and regressions for faults the fuzz targets found.
quorlane_host_test(InterruptSafetyTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InterruptSafetyTest.cpp
  LIBS QuorlaneOnSim)
target_link_libraries(InterruptSafetyTest PRIVATE quorlane_module_reset)

quorlane_host_test(FuzzRegressionTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzRegressionTest.cpp
  LIBS QuorlaneOnSim
  LEVEL_LIB_INTERNALS)
