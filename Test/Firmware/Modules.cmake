# The firmware-side modules of the dispatched boots: included by the
# top-level CMakeLists.txt in the firmware build, since the firmware images
# of cmake/FirmwareBuilds.cmake carry their firmware files. Each links
# QemuGuestLib (Test/Qemu/GuestLib: report channel, platform and boot-service
# helpers, the scenario line) and has its own image
# build/firmware/modules/<name>.efi, entry <name>Entry: the checker, the
# BOOTX64.EFI that judges what the DXE dispatcher left; the probe, which
# waits for Quorlane's second GUID, so the dispatcher starts it in the pass
# right after Quorlane's; the level-HOB provider, which starts in the first
# pass (TRUE) and adds a level HOB to the firmware's HOB list before it
# publishes the HII source GUID. The two drivers also get a firmware file.
quorlane_dispatch_module(DispatchChecker SUBSYSTEM efi_application
  SOURCES ${ROOT}/Test/Firmware/Checker/DispatchChecker.cpp ${ROOT}/Test/Firmware/FirmwareVolumes.cpp)
# The BOOTX64.EFI of the warm-reset boots: a tool's run, a reset, then the
# checker.
quorlane_dispatch_module(BootSelector SUBSYSTEM efi_application
  SOURCES ${ROOT}/Test/Firmware/BootSelector/BootSelector.cpp ${ROOT}/Test/Firmware/FirmwareVolumes.cpp)
quorlane_dispatch_module(DispatchProbe SUBSYSTEM efi_boot_service_driver
  SOURCES ${ROOT}/Test/Firmware/Probe/DispatchProbe.cpp
  FILE_GUID 578B0165-7E3B-4BD7-B9CA-F10B165A40CC
  DEPENDS_ON ${EXPECTED_HII_SECOND_GUID})
quorlane_dispatch_module(LevelHobProvider SUBSYSTEM efi_boot_service_driver
  SOURCES ${ROOT}/Test/Firmware/LevelHobProvider/LevelHobProvider.cpp
  FILE_GUID 61DC3ABA-7718-4B21-9CEB-E46918B2461E
  DEPENDS_ON TRUE)
# The BOOTX64.EFI of the measured boots: loads \Quorlane.efi and reports
# the TPM's PCRs and the firmware's event log.
quorlane_dispatch_module(TpmLogReport SUBSYSTEM efi_application
  SOURCES ${ROOT}/Test/Firmware/TpmLog/TpmLogReport.cpp)
# The application that enrols the build's Secure Boot keys in setup mode.
quorlane_dispatch_module(EnrollKeys SUBSYSTEM efi_application
  SOURCES ${ROOT}/Test/Firmware/Enroll/EnrollKeys.cpp)

