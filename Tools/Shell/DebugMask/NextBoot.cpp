/** @file
  The board's next-boot settings in CMOS, read and written for DebugMask.
**/
#include "NextBoot.h"

#include <Library/CmosLib.h>
#include <Register/QuorlaneCmos.h>

using QuorlaneCmos::BaudBits;
using QuorlaneCmos::BaudByte;
using QuorlaneCmos::LevelBytes;

extern "C" VOID EFIAPI
DebugMaskReadNextBoot (OUT DEBUG_MASK_NEXT_BOOT *Settings)
{
  UINT32 Level = 0;
  for (UINTN Byte = 0; Byte < ARRAY_SIZE (LevelBytes); Byte++) {
    Level |= (UINT32)CmosRead8 (LevelBytes[Byte]) << (8 * Byte);
  }

  Settings->Level    = Level;
  Settings->BaudByte = CmosRead8 (BaudByte);
}

extern "C" EFI_STATUS EFIAPI
DebugMaskWriteNextBoot (IN CONST DEBUG_MASK_NEXT_BOOT_REQUEST *Request, OUT DEBUG_MASK_NEXT_BOOT *Settings)
{
  if (Request->SetLevel) {
    for (UINTN Byte = 0; Byte < ARRAY_SIZE (LevelBytes); Byte++) {
      CmosWrite8 (LevelBytes[Byte], (UINT8)(Request->Level >> (8 * Byte)));
    }
  }

  // The byte's other bits belong to the board: only the baud field changes.
  UINT8 Found = 0;
  if (Request->SetBaud) {
    Found = CmosRead8 (BaudByte);
    CmosWrite8 (BaudByte, BaudBits.With (Found, Request->BaudBits));
  }

  DebugMaskReadNextBoot (Settings);
  if (Request->SetLevel && Settings->Level != Request->Level) {
    return EFI_DEVICE_ERROR;
  }

  if (Request->SetBaud && Settings->BaudByte != BaudBits.With (Found, Request->BaudBits)) {
    return EFI_DEVICE_ERROR;
  }

  return EFI_SUCCESS;
}
