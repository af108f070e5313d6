/** @file
  Battery-backed RTC CMOS, reached through the index port 0x70 and the data
  port 0x71.

  The index write and the data read run with interrupts disabled and the
  previous interrupt state restored: a CMOS user in an interrupt handler
  (the RTC's own, say) would otherwise move the index between the two, and we
  would read its byte.
**/
#ifndef CMOS_LIB_H_
#define CMOS_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

/// Reads CMOS byte Index (0x00..0x7F). Bit 7 of the index port masks NMI and
/// is always written clear, so only the low seven bits of Index count.
UINT8 EFIAPI CmosRead8 (IN UINT8 Index);

BASE_EXTERN_C_END

#endif // CMOS_LIB_H_
