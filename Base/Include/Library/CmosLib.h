/** @file
  Battery-backed RTC CMOS, reached through the index port 0x70 and the data
  port 0x71.

  Each index write and its data access run with interrupts disabled and the
  previous interrupt state restored: a CMOS user in an interrupt handler
  (the RTC's own, say) would otherwise move the index between the two, and we
  would read or write its byte.

  Bit 7 of the index port masks NMI. Every index write has it clear (NMI
  unmasked): the port is write-only, so the mask a caller found cannot be
  read back and kept, and a guess read from it (0xFF on QEMU and many
  chipsets) would leave NMI masked, hiding the hardware faults and watchdog
  that a board reports through it.
**/
#ifndef CMOS_LIB_H_
#define CMOS_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

/// Reads CMOS byte Index (0x00..0x7F); only the low seven bits of Index
/// count.
UINT8 EFIAPI CmosRead8 (IN UINT8 Index);

/// Writes Value to CMOS byte Index (low seven bits); returns Value.
UINT8 EFIAPI CmosWrite8 (IN UINT8 Index, IN UINT8 Value);

BASE_EXTERN_C_END

#endif  // CMOS_LIB_H_
