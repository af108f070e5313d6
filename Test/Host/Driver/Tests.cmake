quorlane_host_test(EntryFrameTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EntryFrameTest.cpp
          ${ROOT}/Base/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp
  LIBS QuorlaneSim QuorlaneBase QuorlaneTestConsole)
# The same frame in a module that asks for UEFI 2.70.
quorlane_host_test(EntryFrameRevisionTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EntryFrameTest.cpp
          ${ROOT}/Base/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp
  LIBS QuorlaneSim QuorlaneBase QuorlaneTestConsole
  PREFIX AsksForUefi270.)
target_compile_definitions(EntryFrameRevisionTest PRIVATE "FRAME_TEST_DRIVER_REVISION=((2 << 16) | 70)")

quorlane_host_test(QuorlaneEntryTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuorlaneEntryTest.cpp
          ${ROOT}/Platform/Dxe/Quorlane/Quorlane.cpp
  LIBS QuorlaneSim QuorlaneBase QuorlaneTestConsole)

quorlane_host_test(ModuleCompositionTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleCompositionTest.cpp
  LIBS QuorlaneOnSim)
target_link_libraries(ModuleCompositionTest PRIVATE quorlane_module_reset)
