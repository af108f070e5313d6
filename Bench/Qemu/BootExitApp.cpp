/** @file
  The end point of the dispatched-boot benchmark: a UEFI application that
  the boot manager starts as its first. Its first act reads the time-stamp
  counter; it reports the value on debugcon as
    TSC <ticks>
  and ends QEMU.

  Under `-icount shift=0,sleep=off` QEMU's TSC is the guest's virtual clock,
  counted from the reset: one tick per instruction executed, and a halted
  CPU's wait counted to its next timer without the host waiting. It is then
  the same in every boot of one image, whatever the host does meanwhile, and
  the difference between two images is the exact cost of what one of them
  adds.

  Then, the count taken, it tells where Quorlane was loaded and the level it
  settled on, for the instruction-counting boots of the same image (whose
  layout is the same under icount):
    IMAGE <base> <size>     (or IMAGE none)
    MASK <level>
  It finds Quorlane as the image handle that carries the debug mask protocol.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/LoadedImage.h>

#include "BenchReport.h"

extern "C" {
CONST CHAR8 *CONST  gEfiCallerBaseName = "BootExitApp";
}

namespace {
EFI_GUID  mDebugMaskGuid   = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID  mLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

VOID
ReportQuorlaneImage (IN EFI_BOOT_SERVICES *BootServices)
{
  EFI_HANDLE  Handles[2];
  UINTN       Size = sizeof (Handles);
  if (EFI_ERROR (BootServices->LocateHandle (ByProtocol, &mDebugMaskGuid, NULL, &Size, Handles)) ||
      (Size != sizeof (Handles[0])))
  {
    BenchReport ("IMAGE none");
    return;
  }

  EFI_LOADED_IMAGE_PROTOCOL  *Image = nullptr;
  EFI_DEBUG_MASK_PROTOCOL    *Mask  = nullptr;
  UINTN                      Level  = 0;
  if (EFI_ERROR (BootServices->HandleProtocol (Handles[0], &mLoadedImageGuid, reinterpret_cast<VOID **>(&Image))) ||
      EFI_ERROR (BootServices->HandleProtocol (Handles[0], &mDebugMaskGuid, reinterpret_cast<VOID **>(&Mask))) ||
      EFI_ERROR (Mask->GetDebugMask (Mask, &Level)))
  {
    BenchReport ("IMAGE none");
    return;
  }

  BenchReport ("IMAGE 0x%lx 0x%lx", (UINT64)(UINTN)Image->ImageBase, Image->ImageSize);
  BenchReport ("MASK 0x%x", (UINT32)Level);
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
BootExitEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  UINT64  Ticks = AsmReadTsc ();
  BenchReport ("TSC %lu", Ticks);
  ReportQuorlaneImage (SystemTable->BootServices);
  BenchEnd ();
}
