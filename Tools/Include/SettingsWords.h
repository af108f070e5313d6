/** @file
  The words of the two tools that set the board's next-boot settings, read
  alike on both sides: DebugMask in the UEFI Shell (CHAR16 words) and
  QuorlaneSettings on Linux (char words). Numbers are "0x"/"0X" followed by
  hex digits, or decimal digits; a baud rate is one of the rates the CMOS
  bits select (Register/QuorlaneCmos.h). Header-only and freestanding: the
  firmware image and the host tool compile the same definitions.
**/
#ifndef SETTINGS_WORDS_H_
#define SETTINGS_WORDS_H_

#include <Register/QuorlaneCmos.h>

/// The settings line both tools print, PrintLib and printf alike.
#define SETTINGS_WORDS_NEXT_BOOT_FORMAT  "Next boot: level 0x%08X  baud %u\n"

namespace SettingsWords {

/// The rates a user may give, in the words of every refusal.
inline constexpr CHAR8  BaudRateList[] = "115200, 57600, 19200 or 9600";

template <typename CharType>
constexpr INT32
HexDigit (CharType Char)
{
  if (Char >= '0' && Char <= '9') {
    return (INT32)(Char - '0');
  }

  if (Char >= 'a' && Char <= 'f') {
    return (INT32)(Char - 'a' + 10);
  }

  if (Char >= 'A' && Char <= 'F') {
    return (INT32)(Char - 'A' + 10);
  }

  return -1;
}

template <typename CharType>
constexpr BOOLEAN
HasHexPrefix (CONST CharType *Text)
{
  return Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
}

/// Digits only, at least one, in Base (10 or 16); FALSE, Value untouched, on
/// anything else or beyond 64 bits.
template <typename CharType>
constexpr BOOLEAN
ParseDigits (CONST CharType *Text, UINT32 Base, UINT64 *Value)
{
  if (*Text == 0) {
    return FALSE;
  }

  UINT64  Result = 0;
  for (; *Text != 0; Text++) {
    INT32  Digit = HexDigit (*Text);
    if (Digit < 0 || (UINT32)Digit >= Base) {
      return FALSE;
    }

    if (Result > (MAX_UINT64 - (UINT64)Digit) / Base) {
      return FALSE;
    }

    Result = Result * Base + (UINT64)Digit;
  }

  *Value = Result;
  return TRUE;
}

/// A 64-bit number: 0x-prefixed hex or decimal. FALSE, Value untouched, for
/// an empty word, a sign, spaces, a bare "0x", other characters or overflow.
template <typename CharType>
constexpr BOOLEAN
ParseNumber (CONST CharType *Text, UINT64 *Value)
{
  if (Text == nullptr || Value == nullptr) {
    return FALSE;
  }

  return HasHexPrefix (Text) ? ParseDigits (Text + 2, 16, Value) : ParseDigits (Text, 10, Value);
}

/// A debug print level: a number of at most 32 bits.
template <typename CharType>
constexpr BOOLEAN
ParseLevel (CONST CharType *Text, UINT32 *Level)
{
  UINT64  Value = 0;
  if (!ParseNumber (Text, &Value) || Value > MAX_UINT32) {
    return FALSE;
  }

  *Level = (UINT32)Value;
  return TRUE;
}

/// The value of the CMOS baud bits that selects Rate; FALSE for a rate the
/// board does not offer.
constexpr BOOLEAN
BaudBitsForRate (UINT64 Rate, UINT8 *Bits)
{
  for (UINTN Candidate = 0; Candidate < ARRAY_SIZE (QuorlaneCmos::BaudRates); Candidate++) {
    if (QuorlaneCmos::BaudRates[Candidate] == Rate) {
      *Bits = (UINT8)Candidate;
      return TRUE;
    }
  }

  return FALSE;
}

/// A baud rate word (a number, as above) to the value of the CMOS baud bits.
template <typename CharType>
constexpr BOOLEAN
ParseBaudRate (CONST CharType *Text, UINT8 *Bits)
{
  UINT64  Rate = 0;
  return ParseNumber (Text, &Rate) && BaudBitsForRate (Rate, Bits);
}

/// The rate the CMOS baud byte selects.
constexpr UINT32
BaudRateOf (UINT8 BaudByte)
{
  return QuorlaneCmos::BaudRates[QuorlaneCmos::BaudBits.Get (BaudByte)];
}

/// The level the four CMOS level bytes hold, least significant first.
constexpr UINT32
LevelOf (CONST UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24;
}

static_assert (BaudRateOf (0xF9) == 115200 && BaudRateOf (0x0C) == 19200 && BaudRateOf (0x06) == 9600, "baud bits 2:1");

}  // namespace SettingsWords

#endif // SETTINGS_WORDS_H_
