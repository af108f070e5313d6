# Quorlane: build the driver image, run it in QEMU/OVMF, run the tests.
#
#   make          build/Quorlane.efi, its firmware file build/Quorlane.ffs, build/DebugMask.efi
#                 and the other images (CMakeLists.txt says what is built from what)
#   make DEBUG_PROPERTY_MASK=0x0F   the same with another PcdDebugPropertyMask
#                 (0x1F by default: 0x0F reports assertions without a breakpoint)
#   make shell-test  the DebugMask Shell tool with the driver in OVMF's UEFI Shell
#   make shell-test-no-breakpoint  a DEBUG_PROPERTY_MASK=0x0F driver's failed load in the Shell
#   make run      boot the driver in QEMU/OVMF and tell what it did
#   make qemu-test  every QEMU/OVMF scenario (Test/Qemu/scenarios.txt)
#   make firmware build/firmware/OVMF_CODE.fd (Debian's OVMF with the stand-in HII
#                 provider and Quorlane inside) and build/firmware/OVMF_CODE-noprovider.fd
#   make dispatch-test  the boots through the firmware's own DXE dispatcher
#   make bench    what the debug console costs a boot: one table, build/bench.json
#   make test     every test: fuzz smoke runs, host unit tests (plain and sanitized) and QEMU
#   make fuzz     each fuzz target for FUZZ_SECONDS (default 60) with FUZZ_JOBS workers
#
# Every compile and link is in the CMake description; these targets only
# configure and run its build folders (build/fw for the images, build/host,
# build/host-san, build/fuzz, build/bench/host for host builds).

.DEFAULT_GOAL := all
SHELL := /bin/bash

BUILD      := build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
OUT        := $(abspath $(BUILD))

# Build settings of the firmware build, handed to the description, which
# checks them (an unset one takes the description's default).
FW_SETTINGS := $(if $(DEBUG_PROPERTY_MASK),-DQUORLANE_DEBUG_PROPERTY_MASK='$(DEBUG_PROPERTY_MASK)',-UQUORLANE_DEBUG_PROPERTY_MASK)

CMAKE_BUILD = cmake --build $(1) -j $(JOBS) $(2) -- --no-print-directory -s >/dev/null

.PHONY: all images image clean deps host-test host-test-san test
all: images

# Every UEFI image and the firmware file; `image` only build/Quorlane.efi
# (`make firmware` is kept for the OVMF firmware images with the driver inside).
images image: deps
	@cmake --no-warn-unused-cli -S . -B $(BUILD)/fw --toolchain cmake/Toolchain-X64-UEFI.cmake -DQUORLANE_OUTPUT_DIR=$(OUT) $(FW_SETTINGS) >/dev/null
	@$(call CMAKE_BUILD,$(BUILD)/fw,$(if $(filter image,$@),--target Quorlane))

# Everything the build and the tests need, from Debian's archive.
deps:
	@scripts/install-deps.sh

# Host unit tests, plain and under AddressSanitizer + UBSan.
HOST_TEST = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLANE_OUTPUT_DIR=$(OUT) $(2) >/dev/null && \
  $(call CMAKE_BUILD,$(1)) && \
  ctest --test-dir $(1) -j $(JOBS) --output-on-failure

host-test: images
	@echo "== host unit tests"
	@$(call HOST_TEST,$(BUILD)/host,)

host-test-san: images
	@echo "== host unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@$(call HOST_TEST,$(BUILD)/host-san,-DQUORLANE_SANITIZE=ON)

test: fuzz-smoke host-test host-test-san qemu-test shell-test shell-test-no-breakpoint dispatch-test

# libFuzzer targets (Fuzz/), built with clang++ under ASan+UBSan.
# fuzz-smoke: a short run of each over the seed corpus;
# fuzz: each for FUZZ_SECONDS with FUZZ_JOBS workers.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4
.PHONY: fuzz fuzz-smoke fuzz-build
fuzz-build: deps
	@cmake -S . -B $(BUILD)/fuzz -DQUORLANE_BUILD=fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@$(call CMAKE_BUILD,$(BUILD)/fuzz)

fuzz-smoke: fuzz-build
	@echo "== fuzz targets, short runs over the seed corpus"
	@Fuzz/run.sh $(BUILD)/fuzz smoke

fuzz: fuzz-build
	@echo "== fuzz targets, $(FUZZ_SECONDS) s each"
	@Fuzz/run.sh $(BUILD)/fuzz long $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Every QEMU/OVMF scenario, each in its own boot, in parallel; then the
# image with its build-time level word patched.
.PHONY: qemu-test run
qemu-test: images
	@echo "== QEMU/OVMF scenarios"
	@Test/Qemu/run-all.sh $(BUILD)/qemu
	@Test/Image/check-patched-level-word.sh $(BUILD)/qemu/patched-level-word

# One boot with the HII provider present, told in plain words. Settings:
# BAUD=115200|57600|19200|9600 (CMOS 0x6F), LEVEL=<32-bit> (CMOS 0x7A..0x7D),
# PROVIDER=1|0; checked before the boot. RUN_ARGS, if set, follow the scenario
# name in \scenario.txt as options for it.
# DISPATCH=1 boots the firmware that `make firmware` builds instead: the
# firmware's DXE dispatcher starts the driver (Test/Qemu/account.sh).
run: images $(if $(filter 1,$(DISPATCH)),firmware-test)
	@BAUD='$(BAUD)' LEVEL='$(LEVEL)' PROVIDER='$(PROVIDER)' DISPATCH='$(DISPATCH)' \
	  Test/Qemu/account.sh $(BUILD)/$(if $(filter 1,$(DISPATCH)),dispatch,qemu)/run $(RUN_ARGS)

# OVMF's UEFI Shell: load the stand-in provider and the driver, then list,
# set and read back the driver's debug mask with DebugMask.
.PHONY: shell-test
shell-test: images
	@echo "== UEFI Shell: DebugMask"
	@Test/Integration/shell-debugmask.sh $(BUILD)/integration/shell-debugmask

# The same Shell with no HII provider and a driver built with
# DEBUG_PROPERTY_MASK=0x0F, in a build folder of its own: the assertion is
# reported, `load` returns Not Found and the Shell goes on.
.PHONY: shell-test-no-breakpoint
shell-test-no-breakpoint: deps
	@echo "== UEFI Shell: driver built with DEBUG_PROPERTY_MASK=0x0F, no HII provider"
	@$(MAKE) --no-print-directory BUILD=$(BUILD)/mask-0x0F DEBUG_PROPERTY_MASK=0x0F image
	@Test/Integration/shell-no-breakpoint.sh $(BUILD)/integration/shell-no-breakpoint $(BUILD)/mask-0x0F/Quorlane.efi

# Dispatched by the firmware: Quorlane built into Debian's OVMF
# code image by FvInsert (CMakeLists.txt, "Firmware images"). `firmware`:
# build/firmware/OVMF_CODE.fd (stand-in HII provider + Quorlane) and
# build/firmware/OVMF_CODE-noprovider.fd (Quorlane alone), each booted with
# a fresh copy of OVMF_VARS_4M.fd; `firmware-test` adds the test images
# (build/firmware/test/, with the dispatch probe or the level-HOB provider)
# and the bench's baseline (build/firmware/bench/, the provider alone).
.PHONY: firmware firmware-test dispatch-test
firmware firmware-test: images
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target $@)

# Every dispatched boot (Test/Firmware/dispatched.txt), the UEFI Shell's view
# of the built image, and the comparison with the stock image's COM text.
dispatch-test: firmware-test
	@echo "== QEMU/OVMF: Quorlane dispatched by the firmware"
	@Test/Firmware/run-dispatched.sh $(BUILD)/dispatch

clean:
	rm -rf $(BUILD)

# Benchmarks: what the debug console costs a boot (README.md, "Benchmarks").
# The host figures come from the simulated board, the real-firmware figures
# from a bench application that times LoadImage+StartImage in QEMU/OVMF
# against an empty driver of the same form; the exact cost of a dispatched
# boot and of its flash from the firmware-test images.
.PHONY: bench
bench: images firmware-test
	@cmake -S . -B $(BUILD)/bench/host -DQUORLANE_BUILD=bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@$(call CMAKE_BUILD,$(BUILD)/bench/host)
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target bench-variants)
	@Bench/run-bench.sh $(BUILD)/bench
