/** @file
  DebugMask: a UEFI Shell application that lists the handles carrying the
  debug mask protocol with their current masks, and sets one of them; and
  shows and sets the board's settings for the next boot (CMOS level bytes
  0x7A..0x7D, baud bits 2:1 of 0x6F), which the driver reads at its start.

    DebugMask                    one line per handle: "[<index>] Handle <hex>  mask 0x<hex>[ (<names>)]",
                                 then "Next boot: level 0x<8 hex>[ (<names>)]  baud <rate>"
                                 (names: the level names of the bits set, "(ERROR WARN INFO)")
    DebugMask <handle> <mask>    set the mask through SetDebugMask, read it back, print the line
    DebugMask -level <N> [-baud <R>], DebugMask -baud <R> [-level <N>]
                                 write the next boot's level (32 bits, or level names joined by
                                 ',' or '|': ERROR,WARN,INFO) and/or rate (115200, 57600, 19200
                                 or 9600), read CMOS back, print the "Next boot:" line
    DebugMask -?                 the help: what the tool does, its forms, its statuses

  Exit status (the Shell's %lasterror%): EFI_SUCCESS, or
    EFI_INVALID_PARAMETER  wrong number of arguments, or an option unknown (any word with a
                           dash first: -LEVEL, -verbose), twice or without its value
                           (usage printed)
    EFI_UNSUPPORTED        the mask is not a number of at most 64 bits, the level not one
                           of at most 32 bits nor level names, or the rate not one of the four
    EFI_DEVICE_ERROR       CMOS did not read back what was written
    EFI_NOT_FOUND          the handle is not one of those listed
    EFI_NOT_STARTED        no handle carries the protocol (the listing still shows the
                           next-boot line)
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

#endif  // DEBUG_MASK_H_
