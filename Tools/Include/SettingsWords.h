/** @file
  The words of the two tools that set the board's next-boot settings, read
  alike on both sides: DebugMask in the UEFI Shell (CHAR16 words) and
  QuorlaneSettings on Linux (char words). Numbers are "0x"/"0X" followed by
  hex digits, or decimal digits; a level is a number or the names of its
  message-level bits (Library/DebugMessageLevels.h, without DEBUG_, in any
  case) joined by ',' or '|'; a baud rate is one of the rates the CMOS bits
  select (Register/QuorlaneCmos.h), written in decimal as rates are. Header-only and freestanding: the
  firmware image and the host tool compile the same definitions.
**/
#ifndef SETTINGS_WORDS_H_
#define SETTINGS_WORDS_H_

#include <Library/DebugMessageLevels.h>
#include <Register/QuorlaneCmos.h>

/// The settings line both tools print: the level's number, its names
/// (LevelNames below) through String, PrintLib's "%a" or printf's "%s", and
/// the rate.
#define SETTINGS_WORDS_NEXT_BOOT_FORMAT(String) "Next boot: level 0x%08X" String "  baud %u\n"

namespace SettingsWords {

/// The rates a user may give, in the words of every refusal.
inline constexpr CHAR8 BaudRateList[] = "115200, 57600, 19200 or 9600";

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

  UINT64 Result = 0;
  for (; *Text != 0; Text++) {
    INT32 Digit = HexDigit (*Text);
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

/// A level's named bits, as DebugLib.h names them without DEBUG_.
struct LevelName {
  CONST CHAR8 *Name;
  UINT32       Bit;
};

#define SETTINGS_WORDS_LEVEL_NAME(Name, Bit) { #Name, Bit },
inline constexpr LevelName LevelNames[] = { DEBUG_MESSAGE_LEVELS (SETTINGS_WORDS_LEVEL_NAME) };
#undef SETTINGS_WORDS_LEVEL_NAME

/// Every name, in the words of a refusal: "ERROR, INIT, ... VERBOSE".
#define SETTINGS_WORDS_LEVEL_LIST(Name, Bit) ", " #Name
inline constexpr CHAR8        LevelNameListText[] = DEBUG_MESSAGE_LEVELS (SETTINGS_WORDS_LEVEL_LIST);
inline constexpr CONST CHAR8 *LevelNameList       = LevelNameListText + 2;
#undef SETTINGS_WORDS_LEVEL_LIST

/// How a level word reads.
enum class LevelWord {
  Ok,
  BadNumber,  ///< no letter first, and no number of at most 32 bits
  BadName     ///< a letter first, and some part between ',' and '|' is no level name (or empty)
};

template <typename CharType>
constexpr CharType
UpperCase (CharType Char)
{
  return (Char >= 'a' && Char <= 'z') ? (CharType)(Char - 'a' + 'A') : Char;
}

/// Whether Text[0..Length) is Name, case aside.
template <typename CharType>
constexpr BOOLEAN
IsLevelName (CONST CharType *Text, UINTN Length, CONST CHAR8 *Name)
{
  UINTN At = 0;
  for (; At < Length && Name[At] != 0; At++) {
    if (UpperCase (Text[At]) != (CharType)Name[At]) {
      return FALSE;
    }
  }

  return At == Length && Name[At] == 0;
}

/// A debug print level: a number (as ParseNumber reads it) of at most 32
/// bits, or level names joined by ',' or '|' ("ERROR,WARN,INFO" is
/// 0x80000042). A word that does not start with a letter is read as a
/// number. Level is set only on Ok.
template <typename CharType>
constexpr LevelWord
ReadLevel (CONST CharType *Text, UINT32 *Level)
{
  if (Text == nullptr || Level == nullptr) {
    return LevelWord::BadNumber;
  }

  if (UpperCase (Text[0]) < 'A' || UpperCase (Text[0]) > 'Z') {
    UINT64 Value = 0;
    if (!ParseNumber (Text, &Value) || Value > MAX_UINT32) {
      return LevelWord::BadNumber;
    }

    *Level = (UINT32)Value;
    return LevelWord::Ok;
  }

  UINT32 Bits = 0;
  for (CONST CharType *Part = Text;;) {
    UINTN Length = 0;
    while (Part[Length] != 0 && Part[Length] != ',' && Part[Length] != '|') {
      Length++;
    }

    BOOLEAN Known = FALSE;
    for (CONST LevelName &Entry : LevelNames) {
      if (IsLevelName (Part, Length, Entry.Name)) {
        Bits |= Entry.Bit;
        Known = TRUE;
      }
    }

    if (!Known) {
      return LevelWord::BadName;
    }

    if (Part[Length] == 0) {
      break;
    }

    Part += Length + 1;
  }

  *Level = Bits;
  return LevelWord::Ok;
}

/// A debug print level as ReadLevel reads it; FALSE for anything else.
template <typename CharType>
constexpr BOOLEAN
ParseLevel (CONST CharType *Text, UINT32 *Level)
{
  return ReadLevel (Text, Level) == LevelWord::Ok;
}

/// The names of the named bits of a level or mask, as shown after its
/// number: " (ERROR WARN INFO)", in the list's order; "" when no bit it
/// holds has a name (bits without one stay in the number only).
struct LevelNamesText {
  CHAR8 Text[sizeof (LevelNameListText) + 4];
};

constexpr LevelNamesText
LevelNamesOf (UINT64 Level)
{
  LevelNamesText Result {};
  UINTN          At = 0;
  for (CONST LevelName &Entry : LevelNames) {
    if ((Level & Entry.Bit) == 0) {
      continue;
    }

    Result.Text[At++] = ' ';
    if (At == 1) {
      Result.Text[At++] = '(';
    }

    for (CONST CHAR8 *Char = Entry.Name; *Char != 0; Char++) {
      Result.Text[At++] = *Char;
    }
  }

  if (At != 0) {
    Result.Text[At++] = ')';
  }

  Result.Text[At] = 0;
  return Result;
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

/// A baud rate word to the value of the CMOS baud bits: decimal digits with
/// no leading zero, as a rate is written ("0x1C200" or "0115200" is a typo,
/// not 115200).
template <typename CharType>
constexpr BOOLEAN
ParseBaudRate (CONST CharType *Text, UINT8 *Bits)
{
  UINT64 Rate = 0;
  return Text != nullptr && Text[0] != '0' && ParseDigits (Text, 10, &Rate) && BaudBitsForRate (Rate, Bits);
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

static_assert (LevelNamesOf (0x80000042).Text[1] == '(' && LevelNamesOf (0).Text[0] == 0, "level names");

static_assert (BaudRateOf (0xF9) == 115200 && BaudRateOf (0x0C) == 19200 && BaudRateOf (0x06) == 9600, "baud bits 2:1");

}  // namespace SettingsWords

#endif  // SETTINGS_WORDS_H_
