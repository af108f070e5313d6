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
  Base/Library/BaseLibX64/Cpu.cpp \
  Base/Library/BaseMemoryLib/MemoryLib.cpp \
  Base/Library/BaseMemoryLib/BaseMemoryLibCrt.cpp \
  Base/Library/BaseIoLibIntrinsic/IoLibX64.cpp \
  Base/Library/BasePrintLib/PrintLib.cpp \
  Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp \
  Test/Qemu/App/QemuTestApp.cpp \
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
all: $(BUILD)/Quorlane.efi $(BUILD)/Quorlane.ffs $(BUILD)/DebugMask.efi

# Everything the build and the tests need, from Debian's archive.
deps:
	@scripts/install-deps.sh

# Host unit tests, plain and under AddressSanitizer + UBSan.
HOST_CMAKE = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) >/dev/null && \
  cmake --build $(1) -j $(JOBS) -- --no-print-directory -s >/dev/null && \
  ctest --test-dir $(1) -j $(JOBS) --output-on-failure $(3)

host-test: deps all
	@echo "== host unit tests"
	@$(call HOST_CMAKE,$(BUILD)/host,,)

host-test-san: deps all
	@echo "== host unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@$(call HOST_CMAKE,$(BUILD)/host-san,-DQUORLANE_SANITIZE=ON,)

test: fuzz-smoke host-test host-test-san qemu-test shell-test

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
run: deps $(BUILD)/Quorlane.efi $(BUILD)/QemuTestApp.efi
	@BAUD='$(BAUD)' LEVEL='$(LEVEL)' PROVIDER='$(PROVIDER)' Test/Qemu/account.sh $(BUILD)/qemu/run $(RUN_ARGS)

# The driver's PI firmware file (PE32 + UI "Quorlane" + DXE dependency on the
# HII source GUID), a one-file test volume for firmware parsers, and the raw
# dependency expression; packed by a host tool of our own.
HOST_CXX       ?= g++
FFS_BUILD      := $(BUILD)/tools/FfsBuild
FFS_BUILD_SRCS := Tools/FfsBuild/FfsBuild.cpp Tools/FfsBuild/QuorlaneFfs.cpp Tools/FfsBuild/Main.cpp

$(FFS_BUILD): $(FFS_BUILD_SRCS) $(wildcard Tools/FfsBuild/*.h) Platform/Dxe/Quorlane/Quorlane.h Makefile
	@mkdir -p $(dir $@)
	@echo "  HOSTCXX $@"
	@$(HOST_CXX) -std=c++20 -O2 -Wall -Wextra -Werror -IBase/Include -IPlatform/Dxe/Quorlane $(FFS_BUILD_SRCS) -o $@

$(BUILD)/Quorlane.ffs $(BUILD)/QuorlaneTest.fv $(BUILD)/Quorlane.depex &: $(BUILD)/Quorlane.efi $(FFS_BUILD)
	@echo "  FFS   $(BUILD)/Quorlane.ffs"
	@$(FFS_BUILD) --image $< --ffs $(BUILD)/Quorlane.ffs --fv $(BUILD)/QuorlaneTest.fv --depex $(BUILD)/Quorlane.depex

# DebugMask: the UEFI Shell tool that lists and sets debug masks.
DEBUG_MASK_SRCS := \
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

.PHONY: bench
bench: deps $(BUILD)/Quorlane.efi $(BUILD)/bench/BenchApp.efi $(BUILD)/bench/EmptyDriver.efi
	@QUORLANE_OBJS="$(sort $(QUORLANE_OBJS))" FW_LDFLAGS="$(FW_LDFLAGS)" LINK_FW="$(LINK_FW)" CXX_FW="$(CXX_FW)" \
	  Bench/run-bench.sh $(BUILD)/bench
