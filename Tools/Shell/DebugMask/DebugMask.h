/** @file
  DebugMask: a UEFI Shell application that lists the handles carrying the
  debug mask protocol with their current masks, and sets one of them.

    DebugMask                    one line per handle: "[<index>] Handle <hex>  mask 0x<hex>"
    DebugMask <handle> <mask>    set the mask through SetDebugMask, read it back, print the line

  Exit status (the Shell's %lasterror%): EFI_SUCCESS, or
    EFI_INVALID_PARAMETER  wrong number of arguments (usage printed)
    EFI_UNSUPPORTED        the mask is not a number of at most 64 bits
    EFI_NOT_FOUND          the handle is not one of those listed
    EFI_NOT_STARTED        no handle carries the protocol
    EFI_NOT_READY          not started by the Shell (no shell parameters)
    or the status of a failed protocol call.
**/
#ifndef DEBUG_MASK_H_
#define DEBUG_MASK_H_

#include <Uefi.h>

BASE_EXTERN_C_BEGIN

/// Writes a formatted line (PrintLib format, "\n" ends lines) to ConOut.
VOID EFIAPI DebugMaskPrint (IN CONST CHAR8 *Format, ...);

EFI_STATUS EFIAPI DebugMaskEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

BASE_EXTERN_C_END

#endif // DEBUG_MASK_H_
