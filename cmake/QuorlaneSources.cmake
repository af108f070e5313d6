# Named source sets: each library instance is listed once here, and every
# build (the firmware images, the host tests, the fuzz targets, the
# benchmarks) takes its sources from these sets. ROOT is the repository root.
set(ROOT ${CMAKE_SOURCE_DIR})

# Public include folders, EDK II style (<Library/DebugLib.h>): the base layer
# and the headers this tree's libraries publish. A library's own folder (its
# internal headers) is on no public path; see the internal folders below.
set(QUORLANE_BASE_INCLUDE_DIRS
  ${ROOT}/Base/Include
  ${ROOT}/Include)

# The tests' own headers (ExpectedGuids.h): for test code, host or firmware,
# never for the product's.
set(QUORLANE_TEST_INCLUDE_DIR ${ROOT}/Test/Include)

# The debug print level library's internal header (module state, build-time
# words): for that library and for the tests, fuzz target and benchmarks that
# set its words and reset its state between cases, nobody else.
set(QUORLANE_LEVEL_LIB_INTERNAL_DIR ${ROOT}/Library/DebugPrintLevelLib)
# The serial port library's (how COM2 is fed), likewise.
set(QUORLANE_SERIAL_LIB_INTERNAL_DIR ${ROOT}/Library/DualUartSerialPortLib)
# The boot-services table library's reset (gImageHandle, gST, gBS).
set(QUORLANE_BOOT_SERVICES_TABLE_LIB_INTERNAL_DIR ${ROOT}/Base/Library/UefiBootServicesTableLib)

# Portable base-layer libraries: the same source in the image and on the host.
# Memory and print, which every image links:
set(QUORLANE_MEMORY_PRINT_SOURCES
  ${ROOT}/Base/Library/BaseMemoryLib/MemoryLib.cpp
  ${ROOT}/Base/Library/BasePrintLib/PrintLib.cpp)
# The RTC CMOS bytes (the driver, DebugMask):
set(QUORLANE_CMOS_SOURCES ${ROOT}/Base/Library/BaseCmosLib/CmosLib.cpp)
# gImageHandle, gST and gBS, set by the entry point:
set(QUORLANE_BOOT_SERVICES_TABLE_SOURCES ${ROOT}/Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp)
# What the driver links besides: PCI mechanism 1 and the debug library that
# writes through the serial port and debug level library classes.
set(QUORLANE_BASE_SOURCES
  ${QUORLANE_MEMORY_PRINT_SOURCES}
  ${QUORLANE_CMOS_SOURCES}
  ${ROOT}/Base/Library/BasePciLibCf8/PciLibCf8.cpp
  ${ROOT}/Base/Library/BaseDebugLibSerialPort/DebugLib.cpp
  ${QUORLANE_BOOT_SERVICES_TABLE_SOURCES})

# The base libraries every UEFI application of this tree links (the QEMU test
# application and the dispatch modules, DebugMask, the bench applications):
# memory and print, and the debug library whose output each application
# sends where it says (BaseDebugLibHook).
set(QUORLANE_APPLICATION_BASE_SOURCES
  ${QUORLANE_MEMORY_PRINT_SOURCES}
  ${ROOT}/Base/Library/BaseDebugLibHook/DebugLibHook.cpp)

# Hardware instances, linked into firmware images only: port and MMIO access
# (in/out, plain loads and stores), interrupt state and the breakpoint (cli,
# sti, pushfq, int3), and the memcpy/memset the compiler may call in
# freestanding code.
set(QUORLANE_HARDWARE_SOURCES
  ${ROOT}/Base/Library/BaseIoLibIntrinsic/IoLibX64.cpp
  ${ROOT}/Base/Library/BaseLibX64/Cpu.cpp
  ${ROOT}/Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp)

# Simulated instances, linked into host builds in place of the hardware set:
# the same library classes driving a simulated platform that records every
# access in one ordered trace, and the fake boot-services table.
set(QUORLANE_SIMULATED_SOURCES
  ${ROOT}/Test/Host/Sim/SimIoLib.cpp
  ${ROOT}/Test/Host/Sim/SimCpu.cpp
  ${ROOT}/Test/Host/Sim/SimPlatform.cpp
  ${ROOT}/Test/Host/Sim/Uart16550.cpp
  ${ROOT}/Test/Host/Sim/PciConfigSpace.cpp
  ${ROOT}/Test/Host/Fake/FakeBootServices.cpp)

# The module as the image composes it: entry frame, entry function, the
# constructor/entry/destructor lists and the library instances they bind.
set(QUORLANE_MODULE_SOURCES
  ${ROOT}/Base/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp
  ${ROOT}/Platform/Dxe/Quorlane/Quorlane.cpp
  ${ROOT}/Platform/Dxe/Quorlane/QuorlaneModule.cpp
  ${ROOT}/Library/PlatformSerialHookLib/PlatformSerialHookLib.cpp
  ${ROOT}/Library/DualUartSerialPortLib/DualUartSerialPortLib.cpp
  ${ROOT}/Library/DebugPrintLevelLib/DebugPrintLevelLib.cpp)

# The DebugMask Shell tool's words and next-boot CMOS settings (the image and
# its host core, DebugMaskCore), and the folder of the words it shares with
# QuorlaneSettings.
set(QUORLANE_DEBUG_MASK_SOURCES
  ${ROOT}/Tools/Shell/DebugMask/DebugMaskArgs.cpp
  ${ROOT}/Tools/Shell/DebugMask/NextBoot.cpp)
set(QUORLANE_SETTINGS_WORDS_INCLUDE_DIR ${ROOT}/Tools/Include)
