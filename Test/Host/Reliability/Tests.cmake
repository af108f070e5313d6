# Interrupts between any two port accesses of the start-up and of serial
# writes, and regressions for faults the fuzz targets found.
quorlane_host_test(InterruptSafetyTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InterruptSafetyTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module)
target_link_libraries(InterruptSafetyTest PRIVATE quorlane_module_reset)

quorlane_host_test(FuzzRegressionTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzRegressionTest.cpp
  LIBS quorlane_sim quorlane_base quorlane_module
  LEVEL_LIB_INTERNALS)
