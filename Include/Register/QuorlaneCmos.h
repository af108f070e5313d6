/** @file
  The CMOS bytes of this board that the debug stack reads: the debug print
  level in 0x7A..0x7D (least significant byte first) and the serial baud rate
  in bits 2:1 of 0x6F. Board setup writes them and they survive a reset, so a
  board's debug output can be changed without rebuilding. The level and serial
  libraries read them; DebugMask (UEFI Shell) and QuorlaneSettings (Linux) set
  them for the next boot, the QEMU test applications for a test boot.
**/
#ifndef QUORLANE_CMOS_H_
#define QUORLANE_CMOS_H_

#include <IndustryStandard/RegisterField.h>

namespace QuorlaneCmos {
/// Baud-rate byte: bits 2:1 select 115200, 57600, 19200 or 9600 baud.
inline constexpr UINT8                BaudByte = 0x6F;
inline constexpr RegisterField<UINT8> BaudBits { 1, 2 };

/// The rate each value of BaudBits selects.
inline constexpr UINT32 BaudRates[] = { 115200, 57600, 19200, 9600 };

/// The 32-bit debug print level, one byte each, least significant first.
inline constexpr UINT8 LevelBytes[] = { 0x7A, 0x7B, 0x7C, 0x7D };

static_assert (BaudBits.Mask () == 0x06, "baud bits 2:1");
static_assert (ARRAY_SIZE (BaudRates) == BaudBits.Mask () / BaudBits.Of (1) + 1, "one rate per value of the bits");
static_assert (sizeof (LevelBytes) == sizeof (UINT32), "one CMOS byte per level byte");
}  // namespace QuorlaneCmos

#endif  // QUORLANE_CMOS_H_
