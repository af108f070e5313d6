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

# The debug print level library's internal header (module state, build-time
# words): for that library and for the tests, fuzz target and benchmarks that
# set its words and reset its state between cases, nobody else.
set(QUORLANE_LEVEL_LIB_INTERNAL_DIR ${ROOT}/Library/DebugPrintLevelLib)
# The serial port library's (how COM2 is fed), likewise.
set(QUORLANE_SERIAL_LIB_INTERNAL_DIR ${ROOT}/Library/DualUartSerialPortLib)

# Portable base-layer libraries: the same source in the image and on the host.
set(QUORLANE_BASE_SOURCES
  ${ROOT}/Base/Library/BaseMemoryLib/MemoryLib.cpp
  ${ROOT}/Base/Library/BaseCmosLib/CmosLib.cpp
  ${ROOT}/Base/Library/BasePciLibCf8/PciLibCf8.cpp
  ${ROOT}/Base/Library/BasePrintLib/PrintLib.cpp
  ${ROOT}/Base/Library/BaseDebugLibSerialPort/DebugLib.cpp
  ${ROOT}/Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp)

# The base libraries every UEFI application of this tree links (the QEMU test
# application and the dispatch modules, DebugMask, the bench application):
# memory and print, and the debug library whose output each application
# sends where it says (BaseDebugLibHook).
set(QUORLANE_APPLICATION_BASE_SOURCES
  ${ROOT}/Base/Library/BaseMemoryLib/MemoryLib.cpp
  ${ROOT}/Base/Library/BasePrintLib/PrintLib.cpp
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

# FirmwareImageLib: the PI firmware-image model the host tools share
# (volumes, files, sections, checksums, GUIDs, host files).
set(QUORLANE_FIRMWARE_IMAGE_LIB_DIR ${ROOT}/Tools/Host/Library/FirmwareImageLib)
set(QUORLANE_FIRMWARE_IMAGE_LIB_SOURCES
  ${QUORLANE_FIRMWARE_IMAGE_LIB_DIR}/FileWrite.cpp
  ${QUORLANE_FIRMWARE_IMAGE_LIB_DIR}/HostFile.cpp
  ${QUORLANE_FIRMWARE_IMAGE_LIB_DIR}/Integrity.cpp
  ${QUORLANE_FIRMWARE_IMAGE_LIB_DIR}/Text.cpp
  ${QUORLANE_FIRMWARE_IMAGE_LIB_DIR}/VolumeRead.cpp)

# The firmware-file packer's own part (the host tool and its test): its
# command line and the Quorlane file it packs by default (Quorlane.h's GUID).
set(QUORLANE_FFS_BUILD_SOURCES
  ${ROOT}/Tools/Host/FfsBuild/FfsBuildArgs.cpp
  ${ROOT}/Tools/Host/FfsBuild/FfsBuildCommand.cpp
  ${ROOT}/Tools/Host/FfsBuild/QuorlaneFfs.cpp)
set(QUORLANE_FFS_BUILD_INCLUDE_DIRS
  ${ROOT}/Tools/Host/FfsBuild
  ${ROOT}/Platform/Dxe/Quorlane)

# The firmware-image tool's own part (the host tool, its test and fuzz
# target): the DXE volume's place, inserting, resealing and checking, with
# LZMA sections through liblzma (link lzma).
set(QUORLANE_FV_INSERT_SOURCES
  ${ROOT}/Tools/Host/FvInsert/CheckImage.cpp
  ${ROOT}/Tools/Host/FvInsert/FvInsertCommand.cpp
  ${ROOT}/Tools/Host/FvInsert/ImageLayout.cpp
  ${ROOT}/Tools/Host/FvInsert/InputFile.cpp
  ${ROOT}/Tools/Host/FvInsert/InsertFiles.cpp
  ${ROOT}/Tools/Host/FvInsert/ListImage.cpp
  ${ROOT}/Tools/Host/FvInsert/Lzma.cpp
  ${ROOT}/Tools/Host/FvInsert/Reseal.cpp)

# The DebugMask Shell tool's words and next-boot CMOS settings (the image and
# its host tests), and the words it shares with QuorlaneSettings.
set(QUORLANE_DEBUG_MASK_SOURCES
  ${ROOT}/Tools/Shell/DebugMask/DebugMaskArgs.cpp
  ${ROOT}/Tools/Shell/DebugMask/NextBoot.cpp)
set(QUORLANE_SETTINGS_WORDS_INCLUDE_DIR ${ROOT}/Tools/Include)

# The Linux settings tool's library part (the tool and its tests).
set(QUORLANE_SETTINGS_TOOL_SOURCES ${ROOT}/Tools/Host/QuorlaneSettings/QuorlaneSettings.cpp)
set(QUORLANE_SETTINGS_TOOL_INCLUDE_DIRS ${ROOT}/Tools/Host/QuorlaneSettings ${QUORLANE_SETTINGS_WORDS_INCLUDE_DIR})
