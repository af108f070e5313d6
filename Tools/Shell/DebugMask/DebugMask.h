/** @file
  DebugMask: a UEFI Shell application that lists the modules carrying the
  debug mask protocol on their image handles with their current masks, and
  sets one of them; and shows and sets the board's settings for the next
  boot (CMOS level bytes 0x7A..0x7D, baud bits 2:1 of 0x6F), which the
  driver reads at its start.

  A module is shown and named by the user-interface name of its firmware
  file (dispatched from a volume) or its image's file name (loaded from a
  file), and its handle value. The Shell's own handle numbers (those of dh)
  are private to the Shell, so the tool neither shows nor takes them.

    DebugMask                    one line per module: "<name>  Handle <hex>  mask 0x<hex>[ (<names>)]",
                                 then "Next boot: level 0x<8 hex>[ (<names>)]  baud <rate>"
                                 (names: the level names of the bits set, "(ERROR WARN INFO)")
    DebugMask <module> <mask>    set the mask through SetDebugMask, read it back, print the line
                                 (module: its name, any case, ".efi" optional, or its handle value;
                                 mask: a number of at most 64 bits, or level names: ERROR,WARN)
    DebugMask -level <N> [-baud <R>], DebugMask -baud <R> [-level <N>]
                                 write the next boot's level (32 bits, or level names joined by
                                 ',' or '|': ERROR,WARN,INFO) and/or rate (115200, 57600, 19200
                                 or 9600), read CMOS back, print the "Next boot:" line
    DebugMask -?                 the help: what the tool does, its forms, its statuses

  Exit status (the Shell's %lasterror%): EFI_SUCCESS, or
    EFI_INVALID_PARAMETER  wrong number of arguments, an option unknown (any word with a
                           dash first: -LEVEL, -verbose), twice or without its value (usage
                           printed); a mask, level or rate the tool does not take; a name
                           that more than one module carries
    EFI_DEVICE_ERROR       CMOS did not read back what was written
    EFI_NOT_FOUND          no listed module has that name or handle value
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
