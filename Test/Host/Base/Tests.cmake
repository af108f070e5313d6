quorlane_host_test(SimPlatformTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimPlatformTest.cpp
  LIBS QuorlaneOnSim)

quorlane_host_test(PrintLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrintLibTest.cpp
  LIBS QuorlaneOnSim)

quorlane_host_test(DebugLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugLibTest.cpp
  LIBS QuorlaneSim QuorlaneBase QuorlaneTestConsole)

quorlane_host_test(PciLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PciLibTest.cpp
  LIBS QuorlaneOnSim)

quorlane_host_test(MemoryLibTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryLibTest.cpp
  LIBS QuorlaneOnSim)

# Compiled, never run: it only builds while the CMOS library's port
# accessors refuse a read of the write-only index port.
add_library(CmosPortDirectionCheck OBJECT ${CMAKE_CURRENT_LIST_DIR}/CmosPortDirectionCheck.cpp)
target_include_directories(CmosPortDirectionCheck PRIVATE ${ROOT}/Base/Library/BaseCmosLib)
target_link_libraries(CmosPortDirectionCheck PRIVATE quorlane_includes)
