/** @file
  The end point of the dispatched-boot benchmark: a UEFI application that
  the boot manager starts as its first. Its first act reads the time-stamp
  counter; it reports the value on debugcon as
    TSC <ticks>
  and ends QEMU (QemuGuestLib's report channel).

  Under `-icount shift=0,sleep=off` QEMU's TSC is the guest's virtual clock,
  counted from the reset: one tick per instruction executed, and a halted
  CPU's wait counted to its next timer without the host waiting. It is then
  the same in every boot of one image, whatever the host does meanwhile, and
  the difference between two images is the exact cost of what one of them
  adds.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <QemuGuestLib.h>

extern "C" {
CONST CHAR8 *CONST  gEfiCallerBaseName = "BootExitApp";
}

extern "C" EFI_STATUS EFIAPI
BootExitAppEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UINT64  Ticks = AsmReadTsc ();
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  ReportLine ("TSC %lu", Ticks);
  PowerOff (TRUE);
}
