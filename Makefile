# Quorlane: build the driver image, run it in QEMU/OVMF, run the tests.
#
#   make          build/Quorlane.efi, its firmware file build/Quorlane.ffs, build/DebugMask.efi
#   make shell-test  the DebugMask Shell tool with the driver in OVMF's UEFI Shell
#   make run      boot the driver in QEMU/OVMF and tell what it did
#   make qemu-test  every QEMU/OVMF scenario (Test/Qemu/scenarios.txt)
#   make bench    what the debug console costs a boot: one table, build/bench.json
#   make test     every test: fuzz smoke runs, host unit tests (plain and sanitized) and QEMU
#   make fuzz     each fuzz target for FUZZ_SECONDS (default 60) with FUZZ_JOBS workers
#
# Sources are compiled by their repository-relative paths, so __FILE__ in
# assertion lines reads "Platform/Dxe/Quorlane/..." wherever the checkout is.

.DEFAULT_GOAL := all
SHELL := /bin/bash

BUILD      := build
FW_OBJ     := $(BUILD)/fw
CXX_FW     ?= clang++
LINK_FW    ?= lld-link
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

FW_CXXFLAGS := --target=x86_64-unknown-windows -std=c++20 -ffreestanding \
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector \
  -mno-red-zone -mgeneral-regs-only -mno-stack-arg-probe -fshort-wchar \
  -fno-asynchronous-unwind-tables -fno-unwind-tables \
  -ffunction-sections -fdata-sections -Oz -Wall -Wextra -Werror \
  -fmacro-prefix-map=$(CURDIR)/= -ffile-prefix-map=$(CURDIR)/= \
  -IBase/Include

FW_LDFLAGS := /subsystem:efi_boot_service_driver /entry:_ModuleEntryPoint /filealign:0x20 \
  /nodefaultlib /dynamicbase /opt:ref /opt:icf /timestamp:0 /debug:none

# Libraries every image of this tree links.
BASE_LIB_SRCS := \
  Base/Library/BaseLib/String.cpp \
  Base/Library/BaseLibX64/Cpu.cpp \
  Base/Library/BaseMemoryLib/MemoryLib.cpp \
  Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp \
  Base/Library/BaseIoLibIntrinsic/IoLibX64.cpp \
  Base/Library/BaseCmosLib/CmosLib.cpp \
  Base/Library/BasePciLibCf8/PciLibCf8.cpp \
  Base/Library/BasePrintLib/PrintLib.cpp \
  Base/Library/BaseDebugLibSerialPort/DebugLib.cpp \
  Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp \
  Base/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp

# The module and the library instances its composition binds.
QUORLANE_SRCS := \
  Platform/Dxe/Quorlane/Quorlane.cpp \
  Platform/Dxe/Quorlane/QuorlaneModule.cpp \
  Library/PlatformSerialHookLib/PlatformSerialHookLib.cpp \
  Library/DualUartSerialPortLib/DualUartSerialPortLib.cpp \
  Library/DebugPrintLevelLib/DebugPrintLevelLib.cpp

# Headers of the module's own library instances.
FW_CXXFLAGS += -ILibrary/DebugPrintLevelLib

QUORLANE_OBJS := $(patsubst %.cpp,$(FW_OBJ)/Quorlane/%.obj,$(BASE_LIB_SRCS) $(QUORLANE_SRCS))

# The QEMU test application: a UEFI application that plays the platform around
# one boot of the driver image. It links the portable base libraries, its own
# debug library (to the debugcon port) and nothing that touches a UART.
QEMU_APP_SRCS := \
  Base/Library/BaseLib/String.cpp \
  Base/Library/BaseLibX64/Cpu.cpp \
  Base/Library/BaseMemoryLib/MemoryLib.cpp \
  Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp \
  Base/Library/BaseIoLibIntrinsic/IoLibX64.cpp \
  Base/Library/BasePrintLib/PrintLib.cpp \
  Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp \
  Test/Qemu/App/QemuTestApp.cpp \
  Test/Qemu/App/ScenarioLine.cpp \
  Test/Qemu/App/Scenarios.cpp \
  Test/Qemu/App/Firmware.cpp \
  Test/Qemu/App/Platform.cpp \
  Test/Qemu/App/Report.cpp \
  Test/Qemu/App/DebugHook.cpp \
  Base/Library/BaseDebugLibHook/DebugLibHook.cpp

QEMU_APP_OBJS := $(patsubst %.cpp,$(FW_OBJ)/QemuTestApp/%.obj,$(QEMU_APP_SRCS))

QEMU_APP_LDFLAGS := /subsystem:efi_application /entry:QemuTestAppEntry \
  /nodefaultlib /dynamicbase /opt:ref /opt:icf /Brepro /debug:none

.PHONY: all clean deps host-test host-test-san test
all: $(BUILD)/Quorlane.efi $(BUILD)/Quorlane.ffs $(BUILD)/DebugMask.efi $(FV_INSERT)

# Everything the build and the tests need, from Debian's archive.
deps:
	@scripts/install-deps.sh

# Host unit tests, plain and under AddressSanitizer + UBSan.
HOST_CMAKE = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) >/dev/null && \
  cmake --build $(1) -j $(JOBS) -- --no-print-directory -s >/dev/null && \
  ctest --test-dir $(1) -j $(JOBS) --output-on-failure $(3)

# [issue 12] The host tests also read back FvInsert's work on OVMF's image.
host-test: deps all $(BUILD)/TestHiiProvider.ffs
	@echo "== host unit tests"
	@$(call HOST_CMAKE,$(BUILD)/host,,)

host-test-san: deps all $(BUILD)/TestHiiProvider.ffs
	@echo "== host unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@$(call HOST_CMAKE,$(BUILD)/host-san,-DQUORLANE_SANITIZE=ON,)

test: fuzz-smoke host-test host-test-san qemu-test shell-test dispatch-test

# libFuzzer targets (Fuzz/), built with clang++ under ASan+UBSan in their own
# CMake project. fuzz-smoke: a short run of each over the seed corpus;
# fuzz: each for FUZZ_SECONDS with FUZZ_JOBS workers.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4
.PHONY: fuzz fuzz-smoke fuzz-build
fuzz-build: deps
	@cmake -S Fuzz -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \
	  cmake --build $(BUILD)/fuzz -j $(JOBS) -- --no-print-directory -s >/dev/null

fuzz-smoke: fuzz-build
	@echo "== fuzz targets, short runs over the seed corpus"
	@Fuzz/run.sh $(BUILD)/fuzz smoke

fuzz: fuzz-build
	@echo "== fuzz targets, $(FUZZ_SECONDS) s each"
	@Fuzz/run.sh $(BUILD)/fuzz long $(FUZZ_SECONDS) $(FUZZ_JOBS)

$(FW_OBJ)/Quorlane/%.obj: %.cpp Makefile
	@mkdir -p $(dir $@)
	@echo "  CXX   $<"
	@$(CXX_FW) $(FW_CXXFLAGS) -IPlatform/Dxe/Quorlane -MMD -MP -c $< -o $@

$(BUILD)/Quorlane.efi: $(QUORLANE_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) $(FW_LDFLAGS) /map:$(@:.efi=.map) /out:$@ $(sort $^)

-include $(QUORLANE_OBJS:.obj=.d)

$(FW_OBJ)/QemuTestApp/%.obj: %.cpp Makefile
	@mkdir -p $(dir $@)
	@echo "  CXX   $<"
	@$(CXX_FW) $(FW_CXXFLAGS) -ITest/Qemu/App -MMD -MP -c $< -o $@

$(BUILD)/QemuTestApp.efi: $(QEMU_APP_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) $(QEMU_APP_LDFLAGS) /out:$@ $(sort $^)

-include $(QEMU_APP_OBJS:.obj=.d)

# Every QEMU/OVMF scenario, each in its own boot, in parallel.
.PHONY: qemu-test run
qemu-test: deps $(BUILD)/Quorlane.efi $(BUILD)/QemuTestApp.efi
	@echo "== QEMU/OVMF scenarios"
	@Test/Qemu/run-all.sh $(BUILD)/qemu

# One boot with the HII provider present, told in plain words. Settings:
# BAUD=115200|57600|19200|9600 (CMOS 0x6F), LEVEL=<32-bit> (CMOS 0x7A..0x7D),
# PROVIDER=1|0; checked before the boot. RUN_ARGS, if set, follow the scenario
# name in \scenario.txt as options for it.
# DISPATCH=1 boots the firmware that `make firmware` builds instead.
run: deps $(BUILD)/Quorlane.efi $(BUILD)/QemuTestApp.efi
	@BAUD='$(BAUD)' LEVEL='$(LEVEL)' PROVIDER='$(PROVIDER)' DISPATCH='$(DISPATCH)' \
	  Test/Qemu/account.sh $(BUILD)/$(if $(filter 1,$(DISPATCH)),dispatch,qemu)/run $(RUN_ARGS)

# The driver's PI firmware file (PE32 + UI "Quorlane" + DXE dependency on the
# HII source GUID), a one-file test volume for firmware parsers, and the raw
# dependency expression; packed by a host tool of our own.
HOST_CXX       ?= g++
FFS_BUILD      := $(BUILD)/tools/FfsBuild
FFS_BUILD_SRCS := Tools/FfsBuild/FfsBuild.cpp Tools/FfsBuild/QuorlaneFfs.cpp Tools/FfsBuild/HostFile.cpp \
  Tools/FfsBuild/FfsBuildArgs.cpp Tools/FfsBuild/Main.cpp

$(FFS_BUILD): $(FFS_BUILD_SRCS) $(wildcard Tools/FfsBuild/*.h Base/Include/Pi/*.h) Platform/Dxe/Quorlane/Quorlane.h \
  Test/Integration/TestHiiProvider/TestHiiProviderFile.h Makefile
	@mkdir -p $(dir $@)
	@echo "  HOSTCXX $@"
	@$(HOST_CXX) -std=c++20 -O2 -Wall -Wextra -Werror -IBase/Include -IPlatform/Dxe/Quorlane \
	  -ITest/Integration/TestHiiProvider $(FFS_BUILD_SRCS) -o $@

# [issue 12] FvInsert: adds firmware files to the DXE volume of a firmware
# image (Debian's OVMF_CODE_4M.fd); LZMA through liblzma.
#   build/tools/FvInsert --in <firmware.fd> --out <new.fd> <file.ffs>...
FV_INSERT      := $(BUILD)/tools/FvInsert
FV_INSERT_SRCS := Tools/FvInsert/Main.cpp Tools/FvInsert/FvInsertCommand.cpp Tools/FvInsert/FirmwareImage.cpp \
  Tools/FvInsert/Lzma.cpp Tools/FfsBuild/FfsBuild.cpp Tools/FfsBuild/HostFile.cpp

$(FV_INSERT): $(FV_INSERT_SRCS) $(wildcard Tools/FvInsert/*.h Tools/FfsBuild/*.h Base/Include/Pi/*.h) Makefile
	@mkdir -p $(dir $@)
	@echo "  HOSTCXX $@"
	@$(HOST_CXX) -std=c++20 -O2 -Wall -Wextra -Werror -IBase/Include -ITools/FfsBuild $(FV_INSERT_SRCS) -llzma -o $@
# [/issue 12]

$(BUILD)/Quorlane.ffs $(BUILD)/QuorlaneTest.fv $(BUILD)/Quorlane.depex &: $(BUILD)/Quorlane.efi $(FFS_BUILD)
	@echo "  FFS   $(BUILD)/Quorlane.ffs"
	@$(FFS_BUILD) --image $< --ffs $(BUILD)/Quorlane.ffs --fv $(BUILD)/QuorlaneTest.fv --depex $(BUILD)/Quorlane.depex

# DebugMask: the UEFI Shell tool that lists and sets debug masks.
DEBUG_MASK_SRCS := \
  Base/Library/BaseLib/String.cpp \
  Base/Library/BaseMemoryLib/MemoryLib.cpp \
  Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp \
  Base/Library/BasePrintLib/PrintLib.cpp \
  Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp \
  Tools/DebugMask/DebugMask.cpp \
  Tools/DebugMask/DebugMaskArgs.cpp \
  Tools/DebugMask/DebugHook.cpp \
  Base/Library/BaseDebugLibHook/DebugLibHook.cpp

DEBUG_MASK_OBJS := $(patsubst %.cpp,$(FW_OBJ)/DebugMask/%.obj,$(DEBUG_MASK_SRCS))

$(FW_OBJ)/DebugMask/%.obj: %.cpp Makefile
	@mkdir -p $(dir $@)
	@echo "  CXX   $<"
	@$(CXX_FW) $(FW_CXXFLAGS) -ITools/DebugMask -MMD -MP -c $< -o $@

$(BUILD)/DebugMask.efi: $(DEBUG_MASK_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_application /entry:DebugMaskEntry /nodefaultlib /dynamicbase \
	  /opt:ref /opt:icf /timestamp:0 /debug:none /out:$@ $(sort $^)

-include $(DEBUG_MASK_OBJS:.obj=.d)

# A stand-in HII provider for Shell sessions: installs an interface under the
# HII source GUID and stays resident.
$(FW_OBJ)/TestHiiProvider/%.obj: %.cpp Makefile
	@mkdir -p $(dir $@)
	@echo "  CXX   $<"
	@$(CXX_FW) $(FW_CXXFLAGS) -IPlatform/Dxe/Quorlane -MMD -MP -c $< -o $@

$(BUILD)/TestHiiProvider.efi: $(FW_OBJ)/TestHiiProvider/Test/Integration/TestHiiProvider/TestHiiProvider.obj
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_boot_service_driver /entry:TestHiiProviderEntry /nodefaultlib /dynamicbase \
	  /opt:ref /opt:icf /timestamp:0 /debug:none /out:$@ $^

-include $(FW_OBJ)/TestHiiProvider/Test/Integration/TestHiiProvider/TestHiiProvider.d

# [issue 12] The stand-in provider as a DXE driver file, for firmware images.
$(BUILD)/TestHiiProvider.ffs: $(BUILD)/TestHiiProvider.efi $(FFS_BUILD)
	@echo "  FFS   $@"
	@$(FFS_BUILD) --image $< --ffs $@ --driver test-hii-provider
# [/issue 12]

# OVMF's UEFI Shell: load the stand-in provider and the driver, then list,
# set and read back the driver's debug mask with DebugMask.
.PHONY: shell-test
shell-test: deps $(BUILD)/Quorlane.efi $(BUILD)/DebugMask.efi $(BUILD)/TestHiiProvider.efi
	@echo "== UEFI Shell: DebugMask"
	@Test/Integration/shell-debugmask.sh $(BUILD)/integration/shell-debugmask

clean:
	rm -rf $(BUILD)

# Benchmarks: what the debug console costs a boot (README.md, "Benchmarks").
# The host figures come from the simulated board, the real-firmware figures
# from a bench application that times LoadImage+StartImage in QEMU/OVMF
# against an empty driver of the same form.
BENCH_APP_SRCS := \
  Base/Library/BaseLib/String.cpp \
  Base/Library/BaseMemoryLib/MemoryLib.cpp \
  Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp \
  Base/Library/BasePrintLib/PrintLib.cpp \
  Base/Library/BaseDebugLibHook/DebugLibHook.cpp \
  Bench/Qemu/BenchApp.cpp

BENCH_APP_OBJS := $(patsubst %.cpp,$(FW_OBJ)/BenchApp/%.obj,$(BENCH_APP_SRCS))

$(FW_OBJ)/BenchApp/%.obj: %.cpp Makefile
	@mkdir -p $(dir $@)
	@echo "  CXX   $<"
	@$(CXX_FW) $(FW_CXXFLAGS) -IBench/Qemu -MMD -MP -c $< -o $@

$(BUILD)/bench/BenchApp.efi: $(BENCH_APP_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_application /entry:BenchAppEntry /nodefaultlib /dynamicbase \
	  /opt:ref /opt:icf /timestamp:0 /debug:none /out:$@ $(sort $^)

$(BUILD)/bench/EmptyDriver.efi: $(FW_OBJ)/BenchApp/Bench/Qemu/EmptyDriver.obj
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) $(FW_LDFLAGS) /out:$@ $^

-include $(BENCH_APP_OBJS:.obj=.d) $(FW_OBJ)/BenchApp/Bench/Qemu/EmptyDriver.d

# The dispatched boot's end point (Bench/Qemu/BootExitApp.cpp).
$(BUILD)/bench/BootExitApp.efi: $(FW_OBJ)/BenchApp/Bench/Qemu/BootExitApp.obj
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_application /entry:BootExitEntry /nodefaultlib /dynamicbase \
	  /opt:ref /opt:icf /timestamp:0 /debug:none /out:$@ $^

-include $(FW_OBJ)/BenchApp/Bench/Qemu/BootExitApp.d

.PHONY: bench
bench: deps $(BUILD)/Quorlane.efi $(BUILD)/bench/BenchApp.efi $(BUILD)/bench/EmptyDriver.efi \
  $(BUILD)/bench/BootExitApp.efi $(BUILD)/firmware/OVMF_CODE.fd $(BUILD)/firmware/bench/OVMF_CODE-provideronly.fd
	@QUORLANE_OBJS="$(sort $(QUORLANE_OBJS))" FW_LDFLAGS="$(FW_LDFLAGS)" LINK_FW="$(LINK_FW)" CXX_FW="$(CXX_FW)" \
	  Bench/run-bench.sh $(BUILD)/bench

# ---------------------------------------------------------------------------
# Dispatched by the firmware: Quorlane built into Debian's OVMF code image.
#
#   make firmware   build/firmware/OVMF_CODE.fd (stand-in HII provider +
#                   Quorlane) and build/firmware/OVMF_CODE-noprovider.fd
#                   (Quorlane alone); boot either with a fresh copy of
#                   OVMF_VARS_4M.fd
#   make dispatch-test  the end-to-end boots through the real DXE dispatcher
#   make run DISPATCH=1 boots the built firmware instead of the test
#                   application's own LoadImage (BAUD/LEVEL as for make run)
#
# Test images (build/firmware/test/) add the dispatch probe, which runs
# right after Quorlane, and a stand-in provider that first adds a level HOB
# to the firmware's HOB list; the bench image (build/firmware/bench/) holds
# the provider alone, as the baseline of the dispatched boot's cost.

# The firmware-side test modules: each a boot-service driver or application
# of its own, linking the QEMU test application's report and helper files.
DISPATCH_COMMON_SRCS := \
  Base/Library/BaseLib/String.cpp \
  Base/Library/BaseLibX64/Cpu.cpp \
  Base/Library/BaseMemoryLib/MemoryLib.cpp \
  Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp \
  Base/Library/BaseIoLibIntrinsic/IoLibX64.cpp \
  Base/Library/BasePrintLib/PrintLib.cpp \
  Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp \
  Test/Qemu/App/Report.cpp \
  Test/Qemu/App/Platform.cpp \
  Test/Qemu/App/Firmware.cpp \
  Test/Qemu/App/DebugHook.cpp \
  Base/Library/BaseDebugLibHook/DebugLibHook.cpp

DISPATCH_CHECKER_OBJS := $(patsubst %.cpp,$(FW_OBJ)/Dispatch/%.obj,$(DISPATCH_COMMON_SRCS) \
  Test/Qemu/App/ScenarioLine.cpp Test/Firmware/Checker/DispatchChecker.cpp)
DISPATCH_PROBE_OBJS := $(patsubst %.cpp,$(FW_OBJ)/Dispatch/%.obj,$(DISPATCH_COMMON_SRCS) \
  Test/Firmware/Probe/DispatchProbe.cpp)
LEVEL_HOB_PROVIDER_OBJS := $(patsubst %.cpp,$(FW_OBJ)/Dispatch/%.obj,$(DISPATCH_COMMON_SRCS) \
  Test/Firmware/LevelHobProvider/LevelHobProvider.cpp)

DISPATCH_LDFLAGS := /nodefaultlib /dynamicbase /opt:ref /opt:icf /timestamp:0 /debug:none

$(FW_OBJ)/Dispatch/%.obj: %.cpp Makefile
	@mkdir -p $(dir $@)
	@echo "  CXX   $<"
	@$(CXX_FW) $(FW_CXXFLAGS) -ITest/Firmware -ITest/Qemu/App -IPlatform/Dxe/Quorlane -MMD -MP -c $< -o $@

$(BUILD)/firmware/modules/DispatchChecker.efi: $(DISPATCH_CHECKER_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_application /entry:DispatchCheckerEntry $(DISPATCH_LDFLAGS) /out:$@ $(sort $^)

$(BUILD)/firmware/modules/DispatchProbe.efi: $(DISPATCH_PROBE_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_boot_service_driver /entry:DispatchProbeEntry $(DISPATCH_LDFLAGS) /out:$@ $(sort $^)

$(BUILD)/firmware/modules/LevelHobProvider.efi: $(LEVEL_HOB_PROVIDER_OBJS)
	@mkdir -p $(dir $@)
	@echo "  LINK  $@"
	@$(LINK_FW) /subsystem:efi_boot_service_driver /entry:LevelHobProviderEntry $(DISPATCH_LDFLAGS) /out:$@ $(sort $^)

-include $(patsubst %.obj,%.d,$(sort $(DISPATCH_CHECKER_OBJS) $(DISPATCH_PROBE_OBJS) $(LEVEL_HOB_PROVIDER_OBJS)))

# Their firmware files. The probe waits for Quorlane's second GUID, so the
# dispatcher starts it in the pass right after Quorlane's; the level-HOB
# provider starts in the first pass (TRUE) and publishes the HII source GUID
# only after it has added its HOB, so Quorlane always comes after it.
DISPATCH_PROBE_FILE_GUID     := 578B0165-7E3B-4BD7-B9CA-F10B165A40CC
LEVEL_HOB_PROVIDER_FILE_GUID := 61DC3ABA-7718-4B21-9CEB-E46918B2461E
HII_SECOND_GUID              := D7AD636E-B997-459B-BF3F-8846897980E1

$(BUILD)/firmware/modules/DispatchProbe.ffs: $(BUILD)/firmware/modules/DispatchProbe.efi $(FFS_BUILD)
	@echo "  FFS   $@"
	@$(FFS_BUILD) --image $< --ffs $@ --file-guid $(DISPATCH_PROBE_FILE_GUID) --ui-name DispatchProbe \
	  --depends-on $(HII_SECOND_GUID)

$(BUILD)/firmware/modules/LevelHobProvider.ffs: $(BUILD)/firmware/modules/LevelHobProvider.efi $(FFS_BUILD)
	@echo "  FFS   $@"
	@$(FFS_BUILD) --image $< --ffs $@ --file-guid $(LEVEL_HOB_PROVIDER_FILE_GUID) --ui-name LevelHobProvider \
	  --depends-on TRUE

# The images: Debian's OVMF code image with firmware files added to its DXE
# volume by FvInsert, in the order listed (the order the dispatcher meets
# them in a pass).
OVMF_CODE_IN := $(or $(OVMF_DIR),/usr/share/OVMF)/OVMF_CODE_4M.fd
FIRMWARE_IMAGES := \
  $(BUILD)/firmware/OVMF_CODE.fd \
  $(BUILD)/firmware/OVMF_CODE-noprovider.fd \
  $(BUILD)/firmware/test/OVMF_CODE-probe.fd \
  $(BUILD)/firmware/test/OVMF_CODE-levelhob.fd \
  $(BUILD)/firmware/bench/OVMF_CODE-provideronly.fd

$(BUILD)/firmware/OVMF_CODE.fd: $(BUILD)/TestHiiProvider.ffs $(BUILD)/Quorlane.ffs
$(BUILD)/firmware/OVMF_CODE-noprovider.fd: $(BUILD)/Quorlane.ffs
$(BUILD)/firmware/test/OVMF_CODE-probe.fd: $(BUILD)/TestHiiProvider.ffs $(BUILD)/Quorlane.ffs \
  $(BUILD)/firmware/modules/DispatchProbe.ffs
$(BUILD)/firmware/test/OVMF_CODE-levelhob.fd: $(BUILD)/firmware/modules/LevelHobProvider.ffs $(BUILD)/Quorlane.ffs \
  $(BUILD)/firmware/modules/DispatchProbe.ffs
$(BUILD)/firmware/bench/OVMF_CODE-provideronly.fd: $(BUILD)/TestHiiProvider.ffs

$(FIRMWARE_IMAGES): $(OVMF_CODE_IN) $(FV_INSERT)
	@mkdir -p $(dir $@)
	@echo "  FV    $@"
	@$(FV_INSERT) --in $(OVMF_CODE_IN) --out $@ $(filter %.ffs,$^)

# `make run DISPATCH=1` boots these (Test/Qemu/account.sh).
ifeq ($(DISPATCH),1)
run: $(BUILD)/firmware/test/OVMF_CODE-probe.fd $(BUILD)/firmware/OVMF_CODE-noprovider.fd \
  $(BUILD)/firmware/modules/DispatchChecker.efi
endif

.PHONY: firmware dispatch-test
firmware: $(filter-out $(BUILD)/firmware/test/% $(BUILD)/firmware/bench/%,$(FIRMWARE_IMAGES))

# Every dispatched boot (Test/Firmware/dispatched.txt), the UEFI Shell's
# view of the built image, and the stock-capture comparison.
dispatch-test: deps $(FIRMWARE_IMAGES) $(BUILD)/firmware/modules/DispatchChecker.efi $(BUILD)/Quorlane.efi \
  $(BUILD)/DebugMask.efi
	@echo "== QEMU/OVMF: Quorlane dispatched by the firmware"
	@Test/Firmware/run-dispatched.sh $(BUILD)/dispatch
