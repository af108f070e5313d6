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
constexpr CHAR8  WarningNames[] =
  "Success\0"
  "Warning Unknown Glyph\0"
  "Warning Delete Failure\0"
  "Warning Write Failure\0"
  "Warning Buffer Too Small\0"
  "Warning Stale Data\0"
  "Warning File System\0"
  "Warning Reset Required\0";

constexpr CHAR8  ErrorNames[] =
  "\0"                        // 0: not an error code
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
  "\0"                        // 29
  "\0"                        // 30
  "End of File\0"
  "Invalid Language\0"
  "Compromised Data\0"
  "IP Address Conflict\0"
  "HTTP Error\0";

constexpr UINTN  WarningNameCount = 8;    // 0 .. EFI_WARN_RESET_REQUIRED
constexpr UINTN  ErrorNameCount   = 36;   // 0 .. EFI_HTTP_ERROR & ~MAX_BIT

constexpr UINTN
CountNames (const CHAR8 *Names, UINTN Size)
{
  UINTN  Count = 0;
  for (UINTN Index = 0; Index + 1 < Size; Index++) {
    Count += (Names[Index] == '\0') ? 1 : 0;
  }

  return Count;
}

static_assert (CountNames (WarningNames, sizeof (WarningNames)) == WarningNameCount, "one warning name per code");
static_assert (CountNames (ErrorNames, sizeof (ErrorNames)) == ErrorNameCount, "one error name per code");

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
  const CHAR8  *Name = nullptr;
  UINT64       Code  = Status & ~MAX_BIT;

  if (EFI_ERROR (Status)) {
    Name = Code < ErrorNameCount ? NthName (ErrorNames, Code) : nullptr;
  } else {
    Name = Code < WarningNameCount ? NthName (WarningNames, Code) : nullptr;
  }

  return (Name != nullptr && *Name != '\0') ? Name : nullptr;
}

// Appends to the caller's buffer and keeps room for the terminator.
class BoundedSink {
public:
  BoundedSink (CHAR8 *Buffer, UINTN BufferSize) : mBuffer (Buffer), mLimit (BufferSize - 1) {}

  // A NUL from %c or from a UCS-2 character with a zero low byte is dropped:
  // the text must end at the returned length, or a reader of the string and
  // a writer of Length bytes (DebugPrint) would see different text.
  void
  Put (CHAR8 Character)
  {
    if (Character != '\0' && mLength < mLimit) {
      mBuffer[mLength++] = Character;
    }
  }

  void
  Repeat (CHAR8 Character, UINTN Count)
  {
    for (UINTN Index = 0; Index < Count && mLength < mLimit; Index++) {
      Put (Character);
    }
  }

  bool
  Full () const
  {
    return mLength >= mLimit;
  }

  UINTN
  Finish ()
  {
    mBuffer[mLength] = '\0';
    return mLength;
  }

private:
  CHAR8  *mBuffer;
  UINTN  mLimit;
  UINTN  mLength = 0;
};

struct FieldFormat {
  bool     LeftJustify = false;
  bool     ZeroPad     = false;
  bool     PlusSign    = false;
  bool     SpaceSign   = false;
  bool     Comma       = false;
  bool     Long        = false;
  bool     HasPrecision = false;
  UINTN    Width       = 0;
  UINTN    Precision   = 0;
};

// Widths beyond the largest buffer anyone passes only burn time: clamp.
constexpr UINTN  MaxFieldWidth = 0x10000;

void
PutPadded (BoundedSink &Sink, const FieldFormat &Format, const CHAR8 *Text, UINTN Length, CHAR8 PadCharacter = ' ')
{
  UINTN  Padding = Format.Width > Length ? Format.Width - Length : 0;

  if (!Format.LeftJustify) {
    Sink.Repeat (PadCharacter, Padding);
  }

  for (UINTN Index = 0; Index < Length && !Sink.Full (); Index++) {
    Sink.Put (Text[Index]);
  }

  if (Format.LeftJustify) {
    Sink.Repeat (' ', Padding);
  }
}

void
PutNumber (BoundedSink &Sink, const FieldFormat &Format, UINT64 Magnitude, bool Negative, UINT32 Radix, bool Upper)
{
  const CHAR8  *Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  CHAR8        Reversed[32];  // 20 digits of 2^64, 6 commas, sign
  UINTN        Count     = 0;
  UINTN        DigitsOut = 0;

  do {
    if (Format.Comma && Radix == 10 && DigitsOut != 0 && DigitsOut % 3 == 0) {
      Reversed[Count++] = ',';
    }

    Reversed[Count++] = Digits[Magnitude % Radix];
    Magnitude        /= Radix;
    DigitsOut++;
  } while (Magnitude != 0);

  CHAR8  Sign = '\0';
  if (Negative) {
    Sign = '-';
  } else if (Format.PlusSign) {
    Sign = '+';
  } else if (Format.SpaceSign) {
    Sign = ' ';
  }

  // Precision gives a minimum digit count.
  UINTN  LeadingZeros = (Format.HasPrecision && Format.Precision > Count) ? Format.Precision - Count : 0;
  UINTN  BodyLength   = Count + LeadingZeros + (Sign != '\0' ? 1 : 0);
  UINTN  Padding      = Format.Width > BodyLength ? Format.Width - BodyLength : 0;
  bool   PadWithZero  = Format.ZeroPad && !Format.LeftJustify;

  if (!Format.LeftJustify && !PadWithZero) {
    Sink.Repeat (' ', Padding);
  }

  if (Sign != '\0') {
    Sink.Put (Sign);
  }

  if (PadWithZero) {
    Sink.Repeat ('0', Padding);
  }

  Sink.Repeat ('0', LeadingZeros);
  while (Count > 0 && !Sink.Full ()) {
    Sink.Put (Reversed[--Count]);
  }

  if (Format.LeftJustify) {
    Sink.Repeat (' ', Padding);
  }
}

void
PutHex (BoundedSink &Sink, UINT64 Value, UINTN Digits)
{
  FieldFormat  Format;
  Format.ZeroPad = true;
  Format.Width   = Digits;
  PutNumber (Sink, Format, Value, false, 16, true);
}

void
PutGuid (BoundedSink &Sink, const GUID *Guid)
{
  if (Guid == nullptr) {
    PutPadded (Sink, FieldFormat (), "<null guid>", 11);
    return;
  }

  PutHex (Sink, Guid->Data1, 8);
  Sink.Put ('-');
  PutHex (Sink, Guid->Data2, 4);
  Sink.Put ('-');
  PutHex (Sink, Guid->Data3, 4);
  Sink.Put ('-');
  for (UINTN Index = 0; Index < 8; Index++) {
    if (Index == 2) {
      Sink.Put ('-');
    }

    PutHex (Sink, Guid->Data4[Index], 2);
  }
}

UINTN
BoundedLength (const CHAR8 *Text, bool HasLimit, UINTN Limit)
{
  UINTN  Length = 0;
  while ((!HasLimit || Length < Limit) && Text[Length] != '\0') {
    Length++;
  }

  return Length;
}

// UCS-2 strings are printed by their low byte; this tree prints only ASCII text.
void
PutUnicode (BoundedSink &Sink, const FieldFormat &Format, const CHAR16 *Text)
{
  UINTN  Length = 0;
  while ((!Format.HasPrecision || Length < Format.Precision) && Text[Length] != 0) {
    Length++;
  }

  UINTN  Padding = Format.Width > Length ? Format.Width - Length : 0;
  if (!Format.LeftJustify) {
    Sink.Repeat (' ', Padding);
  }

  for (UINTN Index = 0; Index < Length && !Sink.Full (); Index++) {
    Sink.Put ((CHAR8)(Text[Index] & 0xFF));
  }

  if (Format.LeftJustify) {
    Sink.Repeat (' ', Padding);
  }
}

UINTN
ParseCount (const CHAR8 *&Cursor, VA_LIST &Marker)
{
  if (*Cursor == '*') {
    Cursor++;
    INT32  Value = VA_ARG (Marker, INT32);
    return Value < 0 ? 0 : (UINTN)Value;
  }

  UINTN  Value = 0;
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

  BoundedSink  Sink (StartOfBuffer, BufferSize);
  if (FormatString == nullptr) {
    return Sink.Finish ();
  }

  VA_LIST  Arguments;
  VA_COPY (Arguments, Marker);

  const CHAR8  *Cursor = FormatString;
  while (*Cursor != '\0' && !Sink.Full ()) {
    if (*Cursor != '%') {
      Sink.Put (*Cursor++);
      continue;
    }

    Cursor++;  // past '%'
    FieldFormat  Format;

    for (bool MoreFlags = true; MoreFlags;) {
      switch (*Cursor) {
        case '-': Format.LeftJustify = true; Cursor++; break;
        case '+': Format.PlusSign    = true; Cursor++; break;
        case ' ': Format.SpaceSign   = true; Cursor++; break;
        case '0': Format.ZeroPad     = true; Cursor++; break;
        case ',': Format.Comma       = true; Cursor++; break;
        default:  MoreFlags          = false; break;
      }
    }

    Format.Width = ParseCount (Cursor, Arguments);
    if (Format.Width > MaxFieldWidth) {
      Format.Width = MaxFieldWidth;
    }

    if (*Cursor == '.') {
      Cursor++;
      Format.HasPrecision = true;
      Format.Precision    = ParseCount (Cursor, Arguments);
    }

    while (*Cursor == 'l' || *Cursor == 'L') {
      Format.Long = true;
      Cursor++;
    }

    CHAR8  Conversion = *Cursor;
    if (Conversion == '\0') {
      break;
    }

    Cursor++;
    switch (Conversion) {
      case 'a': {
        const CHAR8  *Text = VA_ARG (Arguments, const CHAR8 *);
        if (Text == nullptr) {
          Text = "<null string>";
        }

        PutPadded (Sink, Format, Text, BoundedLength (Text, Format.HasPrecision, Format.Precision));
        break;
      }

      case 's': {
        const CHAR16  *Text = VA_ARG (Arguments, const CHAR16 *);
        if (Text == nullptr) {
          PutPadded (Sink, Format, "<null string>", 13);
        } else {
          PutUnicode (Sink, Format, Text);
        }

        break;
      }

      case 'c': {
        CHAR8  Character = (CHAR8)VA_ARG (Arguments, INT32);
        PutPadded (Sink, Format, &Character, 1);
        break;
      }

      case 'd':
      case 'i': {
        INT64  Value = Format.Long ? VA_ARG (Arguments, INT64) : (INT64)VA_ARG (Arguments, INT32);
        // Negate in unsigned arithmetic so INT64's minimum stays defined.
        UINT64  Magnitude = Value < 0 ? (UINT64)0 - (UINT64)Value : (UINT64)Value;
        PutNumber (Sink, Format, Magnitude, Value < 0, 10, false);
        break;
      }

      case 'u': {
        UINT64  Value = Format.Long ? VA_ARG (Arguments, UINT64) : (UINT64)VA_ARG (Arguments, UINT32);
        PutNumber (Sink, Format, Value, false, 10, false);
        break;
      }

      case 'x':
      case 'X': {
        UINT64  Value = Format.Long ? VA_ARG (Arguments, UINT64) : (UINT64)VA_ARG (Arguments, UINT32);
        Format.Comma     = false;
        Format.PlusSign  = false;
        Format.SpaceSign = false;
        PutNumber (Sink, Format, Value, false, 16, Conversion == 'X');
        break;
      }

      case 'p': {
        // A pointer is printed as all 16 hex digits, as firmware logs expect.
        UINTN  Value = (UINTN)VA_ARG (Arguments, VOID *);
        FieldFormat   Pointer;
        Pointer.ZeroPad     = true;
        Pointer.Width       = 16;
        Pointer.LeftJustify = Format.LeftJustify;
        PutNumber (Sink, Pointer, Value, false, 16, true);
        break;
      }

      case 'r': {
        EFI_STATUS    Status = VA_ARG (Arguments, EFI_STATUS);
        const CHAR8  *Name   = FindStatusName (Status);
        if (Name != nullptr) {
          PutPadded (Sink, Format, Name, BoundedLength (Name, false, 0));
        } else {
          PutHex (Sink, Status, 16);
        }

        break;
      }

      case 'g':
        PutGuid (Sink, VA_ARG (Arguments, const GUID *));
        break;

      case '%':
        Sink.Put ('%');
        break;

      default:
        // Unknown conversion: show it as written rather than consume an argument.
        Sink.Put ('%');
        Sink.Put (Conversion);
        break;
    }
  }

  VA_END (Arguments);
  return Sink.Finish ();
}

extern "C" UINTN EFIAPI
AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...)
{
  VA_LIST  Marker;
  VA_START (Marker, FormatString);
  UINTN  Length = AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END (Marker);
  return Length;
}
