# Source lists shared by every host build of Quorlane's code: the unit tests
# (Test/Host), the fuzz targets (Fuzz/) and the benchmarks (Bench/). Each of
# them sets ROOT to the repository root before including this file, so a new
# library instance is added in one place.

# Include paths, EDK II style (<Library/DebugLib.h>), plus the test rig's.
set(QUORLANE_INCLUDE_DIRS
  ${ROOT}/Base/Include
  ${ROOT}/Platform/Dxe/Quorlane
  ${ROOT}/Library/DebugPrintLevelLib
  ${ROOT}/Test/Host)

# Simulated platform (the host's hardware instances) and fake boot services.
set(QUORLANE_SIM_SOURCES
  ${ROOT}/Test/Host/Sim/SimPlatform.cpp
  ${ROOT}/Test/Host/Sim/SimIoLib.cpp
  ${ROOT}/Test/Host/Sim/SimCpu.cpp
  ${ROOT}/Test/Host/Sim/Uart16550.cpp
  ${ROOT}/Test/Host/Sim/PciConfigSpace.cpp
  ${ROOT}/Test/Host/Fake/FakeBootServices.cpp)

# Portable base layer libraries.
set(QUORLANE_BASE_SOURCES
  ${ROOT}/Base/Library/BaseMemoryLib/MemoryLib.cpp
  ${ROOT}/Base/Library/BaseCmosLib/CmosLib.cpp
  ${ROOT}/Base/Library/BasePciLibCf8/PciLibCf8.cpp
  ${ROOT}/Base/Library/BasePrintLib/PrintLib.cpp
  ${ROOT}/Base/Library/BaseDebugLibSerialPort/DebugLib.cpp
  ${ROOT}/Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp)

# The module as the image composes it: entry frame, entry function, lists and
# the library instances its composition binds.
set(QUORLANE_MODULE_SOURCES
  ${ROOT}/Base/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp
  ${ROOT}/Platform/Dxe/Quorlane/Quorlane.cpp
  ${ROOT}/Platform/Dxe/Quorlane/QuorlaneModule.cpp
  ${ROOT}/Library/PlatformSerialHookLib/PlatformSerialHookLib.cpp
  ${ROOT}/Library/DualUartSerialPortLib/DualUartSerialPortLib.cpp
  ${ROOT}/Library/DebugPrintLevelLib/DebugPrintLevelLib.cpp)
