/** @file
  The board's next-boot settings in CMOS, as DebugMask reads and sets them:
  the debug print level in 0x7A..0x7D and the baud bits 2:1 of 0x6F
  (Register/QuorlaneCmos.h). Every access goes through the CMOS library:
  interrupts off per index/data pair, NMI left unmasked. Nothing but those
  five bytes is written, and of 0x6F only bits 2:1 change.
**/
#ifndef DEBUG_MASK_NEXT_BOOT_H_
#define DEBUG_MASK_NEXT_BOOT_H_

#include <Uefi.h>

BASE_EXTERN_C_BEGIN

/// What CMOS holds for the next boot.
typedef struct {
  UINT32 Level;     ///< bytes 0x7A..0x7D, least significant first
  UINT8  BaudByte;  ///< byte 0x6F as a whole
} DEBUG_MASK_NEXT_BOOT;

/// What a user asked to change.
typedef struct {
  BOOLEAN SetLevel;
  UINT32  Level;
  BOOLEAN SetBaud;
  UINT8   BaudBits;  ///< the value of bits 2:1 of 0x6F
} DEBUG_MASK_NEXT_BOOT_REQUEST;

/// Reads the five bytes.
VOID EFIAPI DebugMaskReadNextBoot (OUT DEBUG_MASK_NEXT_BOOT *Settings);

/// Writes what Request asks for (the four level bytes; bits 2:1 of 0x6F,
/// read, changed and written back), then reads the five bytes back into
/// Settings. EFI_DEVICE_ERROR when they do not hold what was asked.
EFI_STATUS EFIAPI DebugMaskWriteNextBoot (IN CONST DEBUG_MASK_NEXT_BOOT_REQUEST *Request,
                                          OUT DEBUG_MASK_NEXT_BOOT              *Settings);

BASE_EXTERN_C_END

#endif  // DEBUG_MASK_NEXT_BOOT_H_
