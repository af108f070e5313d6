/** @file
  The firmware volumes the DXE core publishes, searched for one file: shared
  by the dispatch checker (is Quorlane's file there?) and the boot selector
  (where is the firmware's own UEFI Shell?).
**/
#include "DispatchTest.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <QemuGuestLib.h>

namespace {
EFI_GUID mFirmwareVolumeGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
}  // namespace

BOOLEAN
FindFirmwareVolumeFile (IN CONST EFI_GUID *File, OUT EFI_HANDLE *Volume, OUT UINT8 *Type)
{
  *Volume             = NULL;
  *Type               = 0;
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR (FindHandlesByProtocol (&mFirmwareVolumeGuid, &Count, &Handles))) {
    return FALSE;
  }

  for (UINTN Index = 0; Index < Count && *Volume == NULL; Index++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Protocol = nullptr;
    if (EFI_ERROR (GetProtocol (Handles[Index], &mFirmwareVolumeGuid, reinterpret_cast<VOID **> (&Protocol)))) {
      continue;
    }

    // With no buffer ReadFile only says whether the file is there, and its type.
    UINTN  Size       = 0;
    UINT32 Attributes = 0;
    UINT32 Auth       = 0;
    if (!EFI_ERROR (Protocol->ReadFile (Protocol, File, nullptr, &Size, Type, &Attributes, &Auth))) {
      *Volume = Handles[Index];
    }
  }

  gBS->FreePool (Handles);
  return *Volume != NULL;
}
