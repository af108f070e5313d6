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
#   make firmware each x86-64 OVMF build of this machine's Debian with the stand-in HII
#                 provider and Quorlane inside (Debian 12's five: build/firmware/debian/,
#                 Debian 13's four: build/firmware/debian13/), build/firmware/OVMF_CODE.fd
#                 (the same for its OVMF_CODE_4M.fd) and OVMF_CODE-noprovider.fd; the other
#                 release's builds come with firmware-test (its package fetched by a build
#                 step into build/debian12 or build/debian13);
#                 FIRMWARE=<image>: your own, into build/firmware/custom/, with Quorlane
#                 alone in it (PROVIDER=1: the stand-in HII provider too)
#   make dispatch-test  the boots through the firmware's own DXE dispatcher
#   make sign     build/signed/: the driver, DebugMask and the test applications signed for
#                 Secure Boot (SIGN_KEY=... SIGN_CERT=...: your db key; LEVEL_WORD=...: the
#                 driver's DefaultErrorLevel, patched before signing)
#   make secure-boot-test  the checks on a Secure Boot platform (SMM, our own enrolled keys)
#   make settings-test  next-boot settings from the Shell and from Linux, across a warm reset
#   make measured-boot-test  the TPM's event log and PCRs against build/tools/Measure (swtpm)
#   make bench    what the debug console costs a boot: one table, build/bench.json, plots in
#                 build/bench/plots (DOCS=1: into Docs/Maintainer/Benchmarks.md as well)
#   make install PREFIX=/usr/local  the host tools, the images, man pages and docs
#   make package  build/package/quorlane_<version>_amd64.deb (Docs/User/Installing.md)
#   make debian13-root-test  the build, host unit tests, QEMU scenarios and format-check in a
#                 clean Debian 13 root (debootstrap, cached in build/debian-roots), its images
#                 compared byte for byte with these
#   make test     every test, one line a stage (logs in build/logs/), then "N passed, M failed":
#                 fuzz smoke runs, host unit tests (plain and sanitized) and QEMU
#   make fuzz     each fuzz target for FUZZ_SECONDS (default 60) with FUZZ_JOBS workers
#
# Every compile and link is in the CMake description; these targets only
# configure and run its build folders through the presets of
# CMakePresets.json (fw for the images, host, host-san, fuzz, bench), each
# in $(BUILD)/<its folder>, with whatever generator CMake picks
# (CMAKE_GENERATOR=Ninja works as well as Unix Makefiles). The images land
# in $(BUILD)/ itself. The QEMU/OVMF stages are ctest tests of the firmware
# build, one label each (ctest --test-dir build/fw -L qemu|shell|dispatch|
# secure-boot|settings|measured-boot); their targets build what the stage
# boots, then run it.

.DEFAULT_GOAL := all
SHELL := /bin/bash

BUILD      := build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
OUT        := $(abspath $(BUILD))

# Build settings of the firmware build, handed to the description, which
# checks them (an unset one takes the description's default).
FW_SETTINGS := $(if $(DEBUG_PROPERTY_MASK),-DQUORLANE_DEBUG_PROPERTY_MASK='$(DEBUG_PROPERTY_MASK)',-UQUORLANE_DEBUG_PROPERTY_MASK)
# FIRMWARE: a platform's own image by path (`make firmware FIRMWARE=<path>`,
# or any FIRMWARE holding a '/'), else an image `make firmware` built, by
# its name under build/firmware/debian/, custom/ or build/firmware/ (`make
# run DISPATCH=1 FIRMWARE=OVMF_CODE.secboot.fd`, or test/OVMF_CODE-probe.fd).
FIRMWARE_PATH := $(if $(FIRMWARE),$(if $(or $(filter firmware,$(MAKECMDGOALS)),$(findstring /,$(FIRMWARE))),$(abspath $(FIRMWARE))))
ifeq ($(filter firmware,$(MAKECMDGOALS)),)
# Anything else than `make firmware` takes a path into build/firmware/ as
# the name of that built image, and so a relative path that is no file here
# but may be one there.
BUILT_FIRMWARE := $(patsubst $(OUT)/firmware/%,%,$(filter $(OUT)/firmware/%,$(FIRMWARE_PATH)))
ifeq ($(BUILT_FIRMWARE)$(filter /%,$(FIRMWARE))$(wildcard $(FIRMWARE_PATH)),)
BUILT_FIRMWARE := $(if $(FIRMWARE_PATH),$(FIRMWARE))
endif
endif
CUSTOM_FIRMWARE := $(if $(BUILT_FIRMWARE),,$(FIRMWARE_PATH))
# `make run` boots a platform's image that already holds Quorlane as it is
# (FvInsert --list finds its file), any other after make firmware put it in.
# Before the first build there is no FvInsert to ask: the image is taken as
# one without Quorlane, and FvInsert's refusal says otherwise.
HOLDS_QUORLANE := $(if $(and $(filter run,$(MAKECMDGOALS)),$(CUSTOM_FIRMWARE),$(wildcard $(OUT)/tools/FvInsert)),$(shell \
  . '$(OUT)/guids/product.sh' && '$(OUT)/tools/FvInsert' --list '$(CUSTOM_FIRMWARE)' 2>/dev/null | \
  grep -q " $$QUORLANE_FILE_GUID " && echo 1))
$(if $(CUSTOM_FIRMWARE),$(if $(wildcard $(CUSTOM_FIRMWARE)),,$(error FIRMWARE=$(FIRMWARE): no such firmware image)))
$(if $(CUSTOM_FIRMWARE),$(if $(wildcard $(CUSTOM_FIRMWARE)/.),$(error FIRMWARE=$(FIRMWARE): a folder, not a firmware image)))
FW_SETTINGS += $(if $(and $(CUSTOM_FIRMWARE),$(if $(HOLDS_QUORLANE),,x)),-DQUORLANE_CUSTOM_FIRMWARE='$(CUSTOM_FIRMWARE)',-UQUORLANE_CUSTOM_FIRMWARE)
# PROVIDER=1 with it: the stand-in HII provider goes in too (never by default).
FW_SETTINGS += $(if $(and $(CUSTOM_FIRMWARE),$(if $(HOLDS_QUORLANE),,x)),-DQUORLANE_CUSTOM_PROVIDER=$(if $(filter 1,$(PROVIDER)),ON,OFF),-UQUORLANE_CUSTOM_PROVIDER)
# SIGN_KEY and SIGN_CERT stay in the build folder's cache once given, so that
# every later `make sign` or `make run SECURE_BOOT=1` signs with the key the
# user chose; given empty (SIGN_KEY= SIGN_CERT=), the build's db key again.
FW_SETTINGS += $(if $(filter undefined,$(origin SIGN_KEY)),,-DQUORLANE_SIGN_KEY='$(if $(SIGN_KEY),$(abspath $(SIGN_KEY)))') \
  $(if $(filter undefined,$(origin SIGN_CERT)),,-DQUORLANE_SIGN_CERT='$(if $(SIGN_CERT),$(abspath $(SIGN_CERT)))') \
  $(if $(LEVEL_WORD),,-UQUORLANE_LEVEL_WORD)
# LEVEL_WORD (the signed driver's DefaultErrorLevel) is a number or level
# names (ERROR,WARN), read by the built settings tool as every tool reads a
# level (scripts/level-word.sh); the description gets the number.
LEVEL_WORD_CONFIGURE = $(call CMAKE_BUILD,$(BUILD)/fw,--target quorlane_host_tools) >/dev/null && \
  word=$$(scripts/level-word.sh $(BUILD)/tools LEVEL_WORD '$(LEVEL_WORD)') && \
  cmake -B $(BUILD)/fw -DQUORLANE_LEVEL_WORD=$$word >/dev/null

# The generator's own output stays visible: a failed compile shows its error.
# (A Makefiles generator's sub-make inherits this flag; Ninja ignores it.)
MAKEFLAGS += --no-print-directory
CMAKE_BUILD = cmake --build $(1) -j $(JOBS) $(2)
# $(call CMAKE_CONFIGURE,<preset>,<folder under BUILD>,<settings>): only the
# status lines are dropped; errors and warnings go to stderr.
CMAKE_CONFIGURE = cmake --no-warn-unused-cli --preset $(1) -B $(BUILD)/$(2) -DQUORLANE_OUTPUT_DIR=$(OUT) \
  -DQUORLANE_IMAGE_DIR=$(OUT) $(3) >/dev/null
# $(call STAGE,<ctest selection>): QEMU/OVMF stages of the firmware build.
STAGE = ctest --test-dir $(BUILD)/fw --output-on-failure --no-tests=error $(1)

.PHONY: all images image clean deps host-test host-test-san test
all: images

# Every UEFI image and the firmware file; `image` only build/Quorlane.efi
# (`make firmware` is kept for the OVMF firmware images with the driver inside).
images image: deps
	@$(call CMAKE_CONFIGURE,fw,fw,$(FW_SETTINGS))
	@$(if $(LEVEL_WORD),$(LEVEL_WORD_CONFIGURE))
	@$(call CMAKE_BUILD,$(BUILD)/fw,$(if $(filter image,$@),--target Quorlane))

# Everything the build and the tests need, from Debian's archive.
deps:
	@scripts/install-deps.sh

# Host unit tests, plain and under AddressSanitizer + UBSan: every label
# (unit, image, slow; `ctest --preset host -L unit` alone is the quick loop).
# Test/run-build-stage.sh configures, builds and runs the folder, as the
# host-test stages of make test do.
host-test: images
	@echo "== host unit tests"
	@JOBS=$(JOBS) Test/run-build-stage.sh host $(OUT)

host-test-san: images
	@echo "== host unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@JOBS=$(JOBS) Test/run-build-stage.sh host-san $(OUT)

# make test: the workflow preset `test` (CMakePresets.json: the firmware
# build's configure, its build of what the stages need, its ctest of every
# stage, Test/Stages.cmake; `cmake --workflow --preset test` is the same
# checks), run a stage (a ctest label) at a time through
# scripts/run-stage.sh, which keeps the stage's whole output in
# $(BUILD)/logs/<stage>.log and prints one line for it (result, its checks,
# time); the closing line, "N passed, M failed" over every stage's checks,
# is what CI reads. A stage that fails does not stop the others; a failed
# build does. Both write into build/, the default BUILD.
TEST_STAGES := fuzz-smoke host-test host-test-san qemu shell dispatch secure-boot settings measured-boot \
  package debian13-root format-check lint
STAGE_LOGS := $(BUILD)/logs
test: deps
	@scripts/run-stage.sh --start $(STAGE_LOGS)
	@echo "make test: one line a stage; each stage's output in $(STAGE_LOGS)/<stage>.log"
	@JOBS=$(JOBS) CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) scripts/run-stage.sh --build $(STAGE_LOGS) build \
	  sh -c 'cmake --preset test >/dev/null && cmake --build --preset test'
	@$(foreach stage,$(TEST_STAGES),JOBS=$(JOBS) CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) \
	  scripts/run-stage.sh $(STAGE_LOGS) $(stage) ctest --preset test -V -L '^$(stage)$$' &&) true
	@scripts/run-stage.sh --summary $(STAGE_LOGS)

# Formatting and the linters (CONTRIBUTING.md): scripts/format.sh, scripts/lint.sh
# (clang-tidy), scripts/lint-scripts.sh (shellcheck, pyflakes).
.PHONY: format format-check lint
format format-check: deps
	@scripts/format.sh $(if $(filter format-check,$@),--check)
lint: deps
	@echo "== clang-tidy on the host and firmware sources"
	@JOBS=$(JOBS) scripts/lint.sh $(BUILD)
	@echo "== shellcheck and pyflakes on the tracked shell and Python scripts"
	@scripts/lint-scripts.sh

# libFuzzer targets (Fuzz/), built with clang++ under ASan+UBSan.
# fuzz-smoke: a short run of each over the seed corpus;
# fuzz: each for FUZZ_SECONDS with FUZZ_JOBS workers.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4
.PHONY: fuzz fuzz-smoke fuzz-build
fuzz-build: deps
	@$(call CMAKE_CONFIGURE,fuzz,fuzz)
	@$(call CMAKE_BUILD,$(BUILD)/fuzz)

fuzz-smoke: deps
	@echo "== fuzz targets, short runs over the seed corpus"
	@JOBS=$(JOBS) Test/run-build-stage.sh fuzz $(OUT)

fuzz: fuzz-build
	@echo "== fuzz targets, $(FUZZ_SECONDS) s each"
	@Fuzz/run.sh $(BUILD)/fuzz long $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Every QEMU/OVMF scenario, each in its own boot, in parallel; then the
# image with its build-time level word patched.
.PHONY: qemu-test run
qemu-test: images
	@echo "== QEMU/OVMF scenarios"
	@$(call STAGE,-L '^qemu$$')

# One boot with the HII provider present, told in plain words. Settings:
# BAUD=115200|57600|19200|9600 (CMOS 0x6F), LEVEL=<32-bit or names, ERROR,WARN>
# (CMOS 0x7A..0x7D),
# PROVIDER=1|0; checked before the boot. RUN_ARGS, if set, follow the scenario
# name in \scenario.txt as options for it.
# DISPATCH=1 boots the firmware that `make firmware` builds instead: the
# firmware's DXE dispatcher starts the driver (Test/Qemu/account.sh);
# FIRMWARE=<name> picks the image (one of build/firmware/debian/, for one),
# FIRMWARE=<path> a platform's own (as it is if Quorlane is in it already).
# SECURE_BOOT=1 boots the Secure Boot firmware (SMM, the enrolled store) and
# has the signed test application load build/signed/Quorlane.efi.
run: images $(if $(filter 1,$(DISPATCH)),firmware-test) $(if $(CUSTOM_FIRMWARE),$(if $(HOLDS_QUORLANE),,firmware)) $(if $(filter 1,$(SECURE_BOOT)),secure-boot)
	@BAUD='$(BAUD)' LEVEL='$(LEVEL)' PROVIDER='$(PROVIDER)' DISPATCH='$(DISPATCH)' SECURE_BOOT='$(SECURE_BOOT)' \
	  FIRMWARE='$(if $(CUSTOM_FIRMWARE),$(if $(HOLDS_QUORLANE),$(CUSTOM_FIRMWARE),custom/$(notdir $(CUSTOM_FIRMWARE))),$(or $(BUILT_FIRMWARE),$(FIRMWARE)))' \
	  Test/Qemu/account.sh $(BUILD)/$(if $(filter 1,$(DISPATCH)),dispatch,$(if $(filter 1,$(SECURE_BOOT)),secure-boot,qemu))/run $(RUN_ARGS)

# OVMF's UEFI Shell: load the stand-in provider and the driver, then list,
# set and read back the driver's debug mask with DebugMask.
.PHONY: shell-test
shell-test: images
	@echo "== UEFI Shell: DebugMask"
	@$(call STAGE,-R '^ShellDebugMask$$')

# The same Shell with no HII provider and a driver built with
# DEBUG_PROPERTY_MASK=0x0F, in a build folder of its own: the assertion is
# reported, `load` returns Not Found and the Shell goes on.
.PHONY: shell-test-no-breakpoint
shell-test-no-breakpoint: images
	@echo "== UEFI Shell: driver built with DEBUG_PROPERTY_MASK=0x0F, no HII provider"
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target Quorlane-mask-0x0F)
	@$(call STAGE,-R '^ShellNoBreakpoint$$')

# Dispatched by the firmware: Quorlane built into Debian's OVMF images by
# FvInsert (cmake/FirmwareBuilds.cmake). `firmware`: each x86-64 build of
# this machine's Debian with the stand-in HII provider and Quorlane as
# build/firmware/debian/ (Debian 12) or debian13/ (Debian 13) <Debian's file
# name>, and build/firmware/OVMF_CODE.fd (the same for its OVMF_CODE_4M.fd)
# and OVMF_CODE-noprovider.fd (Quorlane alone); each image's QEMU firmware
# descriptor <image>.json beside it says how to boot it. `firmware-test` adds the other release's builds (its
# package fetched once by a build step), the stock images
# (build/firmware/stock/), the test images (build/firmware/test/) and the
# bench's baseline (build/firmware/bench/).
# FIRMWARE=<image>: only that image, into build/firmware/custom/<its name>,
# Quorlane alone unless PROVIDER=1 (the stand-in provider too); a line names
# the files that went in, and FvInsert's line tells what it has left free,
# or why it refused.
.PHONY: firmware firmware-test dispatch-test
firmware-test: images
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target $@)
ifeq ($(CUSTOM_FIRMWARE),)
firmware: images
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target $@)
else
firmware: images
	@cmake --build $(BUILD)/fw -j $(JOBS) --target firmware-custom >$(BUILD)/fw/custom.log 2>&1; \
	  rc=$$?; grep -e '^FvInsert: ' -e '^firmware: ' $(BUILD)/fw/custom.log >&$$((rc ? 2 : 1)) || [ $$rc -eq 0 ] || cat $(BUILD)/fw/custom.log >&2; exit $$rc
endif

# Every dispatched boot (Test/Firmware/dispatched.txt), the UEFI Shell's view
# of the built image, and the comparison with the stock image's COM text.
dispatch-test: firmware-test
	@echo "== QEMU/OVMF: Quorlane dispatched by the firmware"
	@$(call STAGE,-L '^dispatch$$')

# Secure Boot (cmake/SecureBoot.cmake): `sign` signs into
# build/signed/; `secure-boot` adds the enrolled store and what the checks
# boot; the checks themselves are Test/SecureBoot/run-secure-boot.sh.
.PHONY: sign secure-boot secure-boot-test
sign secure-boot: images
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target $@)

secure-boot-test: secure-boot
	@echo "== QEMU/OVMF: Secure Boot with the build's own keys"
	@$(call STAGE,-L '^secure-boot$$')

# The next-boot settings across a real warm reset, each flow of
# Test/Firmware/settings.txt in one QEMU process: DebugMask in the firmware's
# Shell, QuorlaneSettings in Debian's kernel (fetched once into build/linux).
.PHONY: settings-test
settings-test: firmware-test
	@echo "== QEMU/OVMF: next-boot settings from the Shell and from Linux, across a warm reset"
	@Test/Firmware/debian-kernel.sh $(BUILD)/linux >/dev/null  # says "download: ..." when it fetches
	@$(call STAGE,-L '^settings$$')

# Measured boot: three boots, each with a TPM 2.0 of its own (swtpm), whose
# event logs and PCRs are checked against build/tools/Measure's digests of
# the driver and firmware images booted (Test/MeasuredBoot/; ctest label
# measured-boot).
.PHONY: measured-boot-test
measured-boot-test: firmware-test
	@echo "== QEMU/OVMF: measured boot with a TPM 2.0, against Measure's digests"
	@$(call STAGE,-L '^measured-boot$$')

# Installed on Linux (cmake/Install.cmake, Docs/User/Installing.md): `install`
# is cmake --install of the firmware build into PREFIX (default /usr/local;
# DESTDIR is honoured, STRIP=1 strips the tools); `package` makes
# $(BUILD)/package/quorlane_<version>_amd64.deb with CPack, the signed
# images in it when `make sign` has made them with the owner's key for
# these very images (cmake/InstallSigned.cmake), and a line when it left
# copies signed with the build's own keys out; `package-test` unpacks,
# installs and checks it.
PREFIX ?= /usr/local
.PHONY: install package package-test
install: images
	@cmake --install $(BUILD)/fw --prefix '$(abspath $(PREFIX))' $(if $(filter 1,$(STRIP)),--strip)

package: images
	@cd $(BUILD)/fw && cpack --config CPackConfig.cmake
	@if [ -e $(BUILD)/signed/Quorlane.efi ] && [ "$$(dpkg-deb -c $(BUILD)/package/quorlane_*_amd64.deb | grep -c '/signed/')" = 0 ]; then \
	  echo "package: $(BUILD)/signed/ left out: signed with the build's own test keys (make sign SIGN_KEY=<key> SIGN_CERT=<cert> signs with yours)"; fi

package-test: images
	@echo "== the Debian package, unpacked and used from its own files"
	@$(call STAGE,-L '^package$$')

# Debian 13 (Test/Debian/debian13-stage.sh): in a clean trixie root made by
# debootstrap from the machine's own Debian archive (cached in
# build/debian-roots), this checkout's package list, build, host unit
# tests, QEMU scenarios and format-check, and its images compared byte for
# byte with the ones built here.
.PHONY: debian13-root-test
debian13-root-test: images
	@echo "== Debian 13: the build and its checks in a clean root, the same images"
	@$(call STAGE,-L '^debian13-root$$')

clean:
	rm -rf $(BUILD)

# Benchmarks: what the debug console costs a boot (Docs/Maintainer/Benchmarks.md).
# The host figures come from the simulated board, the real-firmware figures
# from a bench application that times LoadImage+StartImage in QEMU/OVMF
# against an empty driver of the same form; the exact cost of a dispatched
# boot and of its flash from the firmware-test images.
# The table goes to build/bench/table.md and plots to build/bench/plots/;
# DOCS=1 also writes them into Docs/Maintainer/Benchmarks.md (and
# Docs/Maintainer/Benchmarks/*.svg), for a commit of the figures.
.PHONY: bench
bench: images firmware-test
	@$(call CMAKE_CONFIGURE,bench,bench/host)
	@$(call CMAKE_BUILD,$(BUILD)/bench/host)
	@$(call CMAKE_BUILD,$(BUILD)/fw,--target bench-variants)
	@BENCH_DOCS='$(DOCS)' Bench/run-bench.sh $(BUILD)/bench
