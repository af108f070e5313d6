/** @file
  The end point of the dispatched-boot benchmark: a UEFI application that
  the boot manager starts as its first. Its first act reads the time-stamp
  counter; it reports the value on debugcon as
    TSC <ticks>
  and ends QEMU (QemuGuestLib's report channel), halted at once, so that
  every counted boot ends on the same instruction.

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
    HOBS <count> <index>    HOBs in the list before its end, and the index
                            of the first level HOB among them (-1: none)
  It finds Quorlane as the image handle that carries the debug mask protocol.
**/
#include <Uefi.h>
#include <Guid/HobList.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugPrintLevelLib.h>
#include <Pi/PiHob.h>
#include <Protocol/DebugMask.h>
#include <Protocol/LoadedImage.h>
#include <Library/UefiBootServicesTableLib.h>

#include <QemuGuestLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "BootExitApp";
}

namespace {
EFI_GUID mDebugMaskGuid   = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID mLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mHobListGuid     = HOB_LIST_GUID;
EFI_GUID mLevelHobGuid    = DEBUG_LEVEL_HOB_GUID;

// Bounds the walk: a list without an end HOB must not run through memory.
constexpr UINTN MaxHobs = 100000;

// The list the configuration table names now (a provider may have replaced
// the firmware's own), as Quorlane's level search walked it.
VOID
ReportHobList (IN EFI_SYSTEM_TABLE *SystemTable)
{
  CONST UINT8 *Hob = nullptr;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &mHobListGuid)) {
      Hob = static_cast<CONST UINT8 *> (SystemTable->ConfigurationTable[Index].VendorTable);
      break;
    }
  }

  INT64 LevelAt = -1;
  UINTN Count   = 0;
  while (Hob != nullptr && Count < MaxHobs) {
    EFI_HOB_GUID_TYPE Header;
    CopyMem (&Header, Hob, sizeof (Header.Header));
    if ((Header.Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) || (Header.Header.HobLength < sizeof (Header.Header))) {
      break;
    }

    if ((Header.Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION) && (Header.Header.HobLength >= sizeof (Header)) &&
        (LevelAt < 0))
    {
      CopyMem (&Header, Hob, sizeof (Header));
      if (CompareGuid (&Header.Name, &mLevelHobGuid)) {
        LevelAt = (INT64)Count;
      }
    }

    Hob += Header.Header.HobLength;
    Count++;
  }

  ReportLine ("HOBS %lu %ld", (UINT64)Count, LevelAt);
}

VOID
ReportQuorlaneImage (IN EFI_BOOT_SERVICES *BootServices)
{
  EFI_HANDLE Handles[2];
  UINTN      Size = sizeof (Handles);
  if (EFI_ERROR (BootServices->LocateHandle (ByProtocol, &mDebugMaskGuid, NULL, &Size, Handles)) ||
      (Size != sizeof (Handles[0])))
  {
    ReportLine ("IMAGE none");
    return;
  }

  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  EFI_DEBUG_MASK_PROTOCOL   *Mask  = nullptr;
  UINTN                      Level = 0;
  if (EFI_ERROR (BootServices->HandleProtocol (Handles[0], &mLoadedImageGuid, reinterpret_cast<VOID **> (&Image))) ||
      EFI_ERROR (BootServices->HandleProtocol (Handles[0], &mDebugMaskGuid, reinterpret_cast<VOID **> (&Mask))) ||
      EFI_ERROR (Mask->GetDebugMask (Mask, &Level)))
  {
    ReportLine ("IMAGE none");
    return;
  }

  ReportLine ("IMAGE 0x%lx 0x%lx", (UINT64)(UINTN)Image->ImageBase, Image->ImageSize);
  ReportLine ("MASK 0x%x", (UINT32)Level);
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
BootExitAppEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UINT64 Ticks = AsmReadTsc ();
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  ReportLine ("TSC %lu", Ticks);
  ReportQuorlaneImage (SystemTable->BootServices);
  ReportHobList (SystemTable);
  PowerOffHalted (TRUE);
}
