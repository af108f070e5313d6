/** @file
  ASCII formatted print into a bounded buffer.

  Every character goes through one bounded sink, so no conversion can write
  past BufferSize - 1 characters plus the terminator, however long its
  argument or width.
**/
#include <Library/PrintLib.h>
#include <Uefi/UefiBaseType.h>

namespace {

//
// Status names for %r, packed as NUL-separated strings indexed by the code:
// no pointer table, so no relocation per name in the image. An empty entry
// is a code with no name (printed as hex).
//
constexpr CHAR8 StatusNames[] =
  // Warnings and success, by code.
  "Success\0"
  "Warning Unknown Glyph\0"
  "Warning Delete Failure\0"
  "Warning Write Failure\0"
  "Warning Buffer Too Small\0"
  "Warning Stale Data\0"
  "Warning File System\0"
  "Warning Reset Required\0"
  // Errors, by code without the error bit.
  "\0"  // 0: not an error code
  "Load Error\0"
  "Invalid Parameter\0"
  "Unsupported\0"
  "Bad Buffer Size\0"
  "Buffer Too Small\0"
  "Not Ready\0"
  "Device Error\0"
  "Write Protected\0"
  "Out of Resources\0"
  "Volume Corrupt\0"
  "Volume Full\0"
  "No Media\0"
  "Media changed\0"
  "Not Found\0"
  "Access Denied\0"
  "No Response\0"
  "No mapping\0"
  "Time out\0"
  "Not started\0"
  "Already started\0"
  "Aborted\0"
  "ICMP Error\0"
  "TFTP Error\0"
  "Protocol Error\0"
  "Incompatible Version\0"
  "Security Violation\0"
  "CRC Error\0"
  "End of Media\0"
  "\0"  // 29
  "\0"  // 30
  "End of File\0"
  "Invalid Language\0"
  "Compromised Data\0"
  "IP Address Conflict\0"
  "HTTP Error\0";

constexpr UINTN WarningNameCount = 8;   // 0 .. EFI_WARN_RESET_REQUIRED
constexpr UINTN ErrorNameCount   = 36;  // 0 .. EFI_HTTP_ERROR & ~MAX_BIT

constexpr UINTN
CountNames (const CHAR8 *Names, UINTN Size)
{
  UINTN Count = 0;
  for (UINTN Index = 0; Index + 1 < Size; Index++) {
    Count += (Names[Index] == '\0') ? 1 : 0;
  }

  return Count;
}

static_assert (CountNames (StatusNames, sizeof (StatusNames)) == WarningNameCount + ErrorNameCount,
               "one name per code");

// The Index-th NUL-separated name of Names.
const CHAR8 *
NthName (const CHAR8 *Names, UINTN Index)
{
  for (; Index > 0; Index--) {
    while (*Names != '\0') {
      Names++;
    }

    Names++;
  }

  return Names;
}

const CHAR8 *
FindStatusName (EFI_STATUS Status)
{
  UINT64 Code  = Status & ~MAX_BIT;
  bool   Error = EFI_ERROR (Status);

  if (Code >= (Error ? ErrorNameCount : WarningNameCount)) {
    return nullptr;
  }

  const CHAR8 *Name = NthName (StatusNames, Error ? WarningNameCount + Code : Code);
  return (*Name != '\0') ? Name : nullptr;
}

// Appends to the caller's buffer and keeps room for the terminator.
class BoundedSink {
public:
  BoundedSink (CHAR8 *Buffer, UINTN BufferSize) : mBuffer (Buffer), mLimit (BufferSize - 1) {}

  // A NUL from %c or from a UCS-2 character with a zero low byte is dropped:
  // the text must end at the returned length, or a reader of the string and
  // a writer of Length bytes (DebugPrint) would see different text.
  void Put (CHAR8 Character)
  {
    if (Character != '\0' && mLength < mLimit) {
      mBuffer[mLength++] = Character;
    }
  }

  void Repeat (CHAR8 Character, UINTN Count)
  {
    for (UINTN Index = 0; Index < Count && mLength < mLimit; Index++) {
      Put (Character);
    }
  }

  bool Full () const { return mLength >= mLimit; }

  UINTN
  Finish ()
  {
    mBuffer[mLength] = '\0';
    return mLength;
  }

private:
  CHAR8 *mBuffer;
  UINTN  mLimit;
  UINTN  mLength = 0;
};

// A conversion's flags, as bits of FieldFormat::Flags: the five flag
// characters in the order of FlagCharacters, then 'l' and 'L' in the order
// of LongCharacters, then what the parser and the conversions note.
constexpr CHAR8  FlagCharacters[] = "-+ 0,";
constexpr CHAR8  LongCharacters[] = "lL";
constexpr UINT32 LeftJustify      = BIT0;
constexpr UINT32 PlusSign         = BIT1;
constexpr UINT32 SpaceSign        = BIT2;
constexpr UINT32 ZeroPad          = BIT3;
constexpr UINT32 Comma            = BIT4;
constexpr UINT32 LongLower        = BIT5;
constexpr UINT32 LongUpper        = BIT6;
constexpr UINT32 LongArgument     = LongLower | LongUpper;
constexpr UINT32 HasPrecision     = BIT7;
constexpr UINT32 WideText         = 0x100;  // the text is UCS-2

struct FieldFormat {
  UINT32 Flags     = 0;
  UINTN  Width     = 0;
  UINTN  Precision = 0;
  // Set by number conversions: the sign character and the leading zeros.
  CHAR8 Sign  = '\0';
  UINTN Zeros = 0;

  bool Has (UINT32 Flag) const { return (Flags & Flag) != 0; }
};

// The flags among Characters at the cursor, in any order and repeated, as
// bits from FirstBit on.
UINT32
ScanFlags (const CHAR8 *&Cursor, const CHAR8 *Characters, UINT32 FirstBit)
{
  UINT32 Flags = 0;
  for (;;) {
    UINTN Index = 0;
    while (Characters[Index] != '\0' && Characters[Index] != *Cursor) {
      Index++;
    }

    if (Characters[Index] == '\0') {
      return Flags;
    }

    Flags |= FirstBit << Index;
    Cursor++;
  }
}

// Widths beyond the largest buffer anyone passes only burn time: clamp.
constexpr UINTN MaxFieldWidth = 0x10000;

// A character of an ASCII or a UCS-2 string; UCS-2 text is printed by its
// low byte (this tree prints only ASCII text), but ends only at a 16-bit NUL.
UINT16
CharAt (const VOID *Text, bool Wide, UINTN Index)
{
  return Wide ? ((const CHAR16 *)Text)[Index] : (UINT8)((const CHAR8 *)Text)[Index];
}

UINTN
TextLength (const VOID *Text, bool Wide, UINTN Limit)
{
  UINTN Length = 0;
  while (Length < Limit && CharAt (Text, Wide, Length) != 0) {
    Length++;
  }

  return Length;
}

//
// Every conversion ends here: the width's padding (spaces, or zeros after the
// sign for a zero-padded number that is not left-justified), the sign, the
// precision's leading zeros, then Length characters of Text.
//
void
PutField (BoundedSink &Sink, const FieldFormat &Format, const VOID *Text, UINTN Length)
{
  UINTN Zeros   = Format.Zeros;
  UINTN Body    = Length + Zeros + (Format.Sign != '\0' ? 1 : 0);
  UINTN Padding = Format.Width > Body ? Format.Width - Body : 0;

  if (Format.Has (ZeroPad) && !Format.Has (LeftJustify)) {
    Zeros += Padding;
    Padding = 0;
  }

  if (!Format.Has (LeftJustify)) {
    Sink.Repeat (' ', Padding);
  }

  Sink.Put (Format.Sign);  // a NUL sign is dropped like any NUL
  Sink.Repeat ('0', Zeros);
  for (UINTN Index = 0; Index < Length && !Sink.Full (); Index++) {
    Sink.Put ((CHAR8)CharAt (Text, Format.Has (WideText), Index));
  }

  if (Format.Has (LeftJustify)) {
    Sink.Repeat (' ', Padding);
  }
}

// Signs and thousands separators belong to decimal conversions only.
void
PutNumber (BoundedSink &Sink, FieldFormat &Format, UINT64 Magnitude, bool Negative, UINT32 Radix, bool Upper)
{
  CHAR8  Text[32];  // 20 digits of 2^64, 6 commas
  CHAR8 *Start   = Text + sizeof (Text);
  bool   Decimal = Radix == 10;
  UINTN  Group   = 0;

  do {
    if (Format.Has (Comma) && Decimal && Group == 3) {
      *--Start = ',';
      Group    = 0;
    }

    UINT8 Value = (UINT8)(Magnitude % Radix);
    *--Start    = (CHAR8)(Value < 10 ? '0' + Value : (Upper ? 'A' : 'a') + Value - 10);
    Magnitude /= Radix;
    Group++;
  } while (Magnitude != 0);

  if (Negative) {
    Format.Sign = '-';
  } else if (Decimal && Format.Has (PlusSign)) {
    Format.Sign = '+';
  } else if (Decimal && Format.Has (SpaceSign)) {
    Format.Sign = ' ';
  }

  // Precision gives a minimum count of digits (and separators).
  UINTN Length = (UINTN)(Text + sizeof (Text) - Start);
  Format.Zeros = (Format.Has (HasPrecision) && Format.Precision > Length) ? Format.Precision - Length : 0;
  PutField (Sink, Format, Start, Length);
}

void
PutHex (BoundedSink &Sink, UINT64 Value, UINTN Digits, bool LeftJustified = false)
{
  FieldFormat Format;
  Format.Flags = ZeroPad | (LeftJustified ? LeftJustify : 0);
  Format.Width = Digits;
  PutNumber (Sink, Format, Value, false, 16, true);
}

// Data1-Data2-Data3-Data4[0..1]-Data4[2..7], each field in hex.
void
PutGuid (BoundedSink &Sink, const GUID *Guid)
{
  if (Guid == nullptr) {
    PutField (Sink, FieldFormat (), "<null guid>", 11);
    return;
  }

  for (UINTN Field = 0; Field < 11; Field++) {
    if (Field == 1 || Field == 2 || Field == 3 || Field == 5) {
      Sink.Put ('-');
    }

    if (Field == 0) {
      PutHex (Sink, Guid->Data1, 8);
    } else if (Field < 3) {
      PutHex (Sink, Field == 1 ? Guid->Data2 : Guid->Data3, 4);
    } else {
      PutHex (Sink, Guid->Data4[Field - 3], 2);
    }
  }
}

UINTN
ParseCount (const CHAR8 *&Cursor, VA_LIST &Marker)
{
  if (*Cursor == '*') {
    Cursor++;
    INT32 Value = VA_ARG (Marker, INT32);
    return Value < 0 ? 0 : (UINTN)Value;
  }

  UINTN Value = 0;
  while (*Cursor >= '0' && *Cursor <= '9') {
    if (Value < MaxFieldWidth) {
      Value = Value * 10 + (UINTN)(*Cursor - '0');
    }

    Cursor++;
  }

  return Value < MaxFieldWidth ? Value : MaxFieldWidth;
}

}  // namespace

extern "C" UINTN EFIAPI
AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker)
{
  if (StartOfBuffer == nullptr || BufferSize == 0) {
    return 0;
  }

  BoundedSink Sink (StartOfBuffer, BufferSize);
  if (FormatString == nullptr) {
    return Sink.Finish ();
  }

  VA_LIST Arguments;
  VA_COPY (Arguments, Marker);

  const CHAR8 *Cursor = FormatString;
  while (*Cursor != '\0' && !Sink.Full ()) {
    if (*Cursor != '%') {
      Sink.Put (*Cursor++);
      continue;
    }

    Cursor++;  // past '%'
    FieldFormat Format;

    Format.Flags = ScanFlags (Cursor, FlagCharacters, LeftJustify);
    Format.Width = ParseCount (Cursor, Arguments);
    if (Format.Width > MaxFieldWidth) {
      Format.Width = MaxFieldWidth;
    }

    if (*Cursor == '.') {
      Cursor++;
      Format.Flags |= HasPrecision;
      Format.Precision = ParseCount (Cursor, Arguments);
    }

    Format.Flags |= ScanFlags (Cursor, LongCharacters, LongLower);

    CHAR8 Conversion = *Cursor;
    if (Conversion == '\0') {
      break;
    }

    Cursor++;

    // Text conversions set these and end at the one field writer below.
    const VOID *Text   = nullptr;
    UINTN       Length = 0;
    CHAR8       Character;

    switch (Conversion) {
      case 'a':
      case 's': {
        bool Wide   = Conversion == 's';
        Text        = Wide ? (const VOID *)VA_ARG (Arguments, const CHAR16 *) : VA_ARG (Arguments, const CHAR8 *);
        UINTN Limit = Format.Has (HasPrecision) ? Format.Precision : MAX_UINTN;
        if (Text == nullptr) {
          // The precision cuts %a's placeholder but not %s's.
          Text  = "<null string>";
          Limit = Wide ? MAX_UINTN : Limit;
          Wide  = false;
        }

        Length = TextLength (Text, Wide, Limit);
        Format.Flags |= Wide ? WideText : 0;
        break;
      }

      case 'c':
        Character = (CHAR8)VA_ARG (Arguments, INT32);
        Text      = &Character;
        Length    = 1;
        break;

      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        bool   Signed = Conversion == 'd' || Conversion == 'i';
        UINT64 Value;
        if (Format.Has (LongArgument)) {
          Value = Signed ? (UINT64)VA_ARG (Arguments, INT64) : VA_ARG (Arguments, UINT64);
        } else {
          Value = Signed ? (UINT64)(INT64)VA_ARG (Arguments, INT32) : VA_ARG (Arguments, UINT32);
        }

        // Negate in unsigned arithmetic so INT64's minimum stays defined.
        bool Negative = Signed && (INT64)Value < 0;
        PutNumber (Sink, Format, Negative ? 0 - Value : Value, Negative, (Conversion | 0x20) == 'x' ? 16 : 10,
                   Conversion == 'X');
        continue;
      }

      case 'p':
        // A pointer is printed as all 16 hex digits, as firmware logs expect.
        PutHex (Sink, (UINTN)VA_ARG (Arguments, VOID *), 16, Format.Has (LeftJustify));
        continue;

      case 'r': {
        EFI_STATUS Status = VA_ARG (Arguments, EFI_STATUS);
        Text              = FindStatusName (Status);
        if (Text == nullptr) {
          PutHex (Sink, Status, 16);
          continue;
        }

        Length = TextLength (Text, false, MAX_UINTN);
        break;
      }

      case 'g':
        PutGuid (Sink, VA_ARG (Arguments, const GUID *));
        continue;

      case '%':
        Sink.Put ('%');
        continue;

      default:
        // Unknown conversion: show it as written rather than consume an argument.
        Sink.Put ('%');
        Sink.Put (Conversion);
        continue;
    }

    // Text is padded with spaces only.
    Format.Flags &= ~ZeroPad;
    PutField (Sink, Format, Text, Length);
  }

  VA_END (Arguments);
  return Sink.Finish ();
}

extern "C" UINTN EFIAPI
AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...)
{
  VA_LIST Marker;
  VA_START (Marker, FormatString);
  UINTN Length = AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END (Marker);
  return Length;
}
