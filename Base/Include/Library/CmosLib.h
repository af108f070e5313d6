/** @file
  Battery-backed RTC CMOS, reached through the index port 0x70 and the data
  port 0x71.

  Each index write and its data access run with interrupts disabled and the
  previous interrupt state restored: a CMOS user in an interrupt handler
  (the RTC's own, say) would otherwise move the index between the two, and we
  would read or write its byte.

  Bit 7 of the index port masks NMI. CmosRead8 always writes it clear (NMI
  unmasked), as the driver's start-up reads are laid down. The KeepNmi pair
  is for callers that must leave the mask as they found it (a Shell tool
  changing settings on a running board): it reads the index port first and
  writes bit 7 back as read. Chipsets that do not read the index port back
  return 0xFF there (QEMU does), which these functions write back as NMI
  masked; the next CmosRead8 unmasks it again.
**/
#ifndef CMOS_LIB_H_
#define CMOS_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

/// Reads CMOS byte Index (0x00..0x7F). Bit 7 of the index port masks NMI and
/// is always written clear, so only the low seven bits of Index count.
UINT8 EFIAPI CmosRead8 (IN UINT8 Index);

/// Reads CMOS byte Index (low seven bits) with the NMI mask bit as the index
/// port reads back.
UINT8 EFIAPI CmosRead8KeepNmi (IN UINT8 Index);

/// Writes Value to CMOS byte Index (low seven bits) with the NMI mask bit as
/// the index port reads back; returns Value.
UINT8 EFIAPI CmosWrite8KeepNmi (IN UINT8 Index, IN UINT8 Value);

BASE_EXTERN_C_END

#endif  // CMOS_LIB_H_
