/** @file
  The scenario line every QEMU test application boots with: the first line
  of \scenario.txt on its own volume, a name and optional key=value options.
**/
#include "QemuGuestLib.h"

namespace {
// The doubled backslash is one character in the string, so the path is rooted at the top of the
// volume.
constexpr char16_t ScenarioPath[] = u"\\scenario.txt";

// NUL counts as a line end, so the scanning loops also stop in a file without a final newline.
constexpr BOOLEAN
IsLineEnd (CHAR8 Char)
{
  return Char == 0 || Char == '\r' || Char == '\n';
}

constexpr BOOLEAN
IsSpace (CHAR8 Char)
{
  return Char == ' ' || Char == '\t';
}

constexpr BOOLEAN
IsDigit (CHAR8 Char)
{
  return Char >= '0' && Char <= '9';
}

// Digit value in Base, or -1.
constexpr INTN
DigitValue (CHAR8 Char, UINT32 Base)
{
  INTN Value = IsDigit (Char)                 ? Char - '0'
               : (Char >= 'a' && Char <= 'f') ? Char - 'a' + 10
               : (Char >= 'A' && Char <= 'F') ? Char - 'A' + 10
                                              : -1;
  // Refuses digits the base lacks: 'a' gives 10, which is valid in base 16 but becomes -1 in base
  // 10.
  return (Value >= 0 && (UINT32)Value < Base) ? Value : -1;
}

// Splits Text in place: the name and the arguments become NUL-terminated
// strings inside it.
VOID
ParseScenarioLine (CHAR8 *Text, ScenarioLine *Line)
{
  // Blank lines before the scenario are skipped too, so the name may stand below the first line.
  // Empty text yields an empty name and empty arguments.
  while (IsSpace (*Text) || *Text == '\r' || *Text == '\n') {
    Text++;
  }

  Line->Name = Text;
  while (!IsLineEnd (*Text) && !IsSpace (*Text)) {
    Text++;
  }

  Line->NameLength   = (UINTN)(Text - Line->Name);
  // Read before the delimiter is overwritten with NUL below. If a line end follows the name, this
  // is false and the next line is not mistaken for arguments.
  BOOLEAN MoreOnLine = IsSpace (*Text);
  if (*Text != 0) {
    *Text++ = 0;
  }

  while (MoreOnLine && IsSpace (*Text)) {
    Text++;
  }

  Line->Arguments = MoreOnLine ? Text : "";
  while (MoreOnLine && !IsLineEnd (*Text)) {
    Text++;
  }

  *Text = 0;
}
}  // namespace

BOOLEAN
ReadScenarioLine (OUT ScenarioLine *Line)
{
  VOID      *Text     = NULL;
  UINTN      TextSize = 0;
  EFI_STATUS Status   = ReadOwnVolumeFile (ScenarioPath, &Text, &TextSize);
  if (EFI_ERROR (Status)) {
    ReportLine ("SCENARIO ?");
    Check ("scenario-file", FALSE, "\\scenario.txt: %r", Status);
    return FALSE;
  }

  // The buffer stays allocated: the line's strings point into it.
  ParseScenarioLine (static_cast<CHAR8 *> (Text), Line);
  ReportLine ("SCENARIO %a", Line->Name);
  if (Line->Arguments[0] != 0) {
    ReportLine ("INFO arguments %a", Line->Arguments);
  }

  return TRUE;
}

// Looks for Key=number among the blank-separated words; the first match decides. Without a match
// it returns FALSE and leaves *Value at 0; a malformed number also records a failed check.
BOOLEAN
FindOption (IN CONST CHAR8 *Arguments, IN CONST CHAR8 *Key, OUT UINT64 *Value)
{
  *Value            = 0;
  CONST CHAR8 *Word = Arguments;
  while (*Word != 0) {
    while (IsSpace (*Word)) {
      Word++;
    }

    UINTN Index = 0;
    while (Key[Index] != 0 && Word[Index] == Key[Index]) {
      Index++;
    }

    // Both tests are needed: key "count" matches the start of "counter=3", but the next character
    // is 'e', not '='.
    if (Key[Index] == 0 && Word[Index] == '=') {
      CONST CHAR8 *Digits = Word + Index + 1;
      UINT32       Base   = 10;
      if (Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X')) {
        Base = 16;
        Digits += 2;
      }

      UINT64 Number = 0;
      UINTN  Count  = 0;
      // Stops at 17 digits to tell a number that is too long. The 16 accepted ones fit 64 bits
      // even in hex.
      for (; DigitValue (Digits[Count], Base) >= 0 && Count < 17; Count++) {
        Number = Number * Base + (UINT64)DigitValue (Digits[Count], Base);
      }

      // "0x" fails with no digits, and "12k" fails because a digit run must end at a blank or NUL.
      BOOLEAN WellFormed = Count > 0 && Count <= 16 && (Digits[Count] == 0 || IsSpace (Digits[Count]));
      if (!Check ("option-syntax", WellFormed, "%a: no number in \"%a\"", Key, Word)) {
        return FALSE;
      }

      *Value = Number;
      return TRUE;
    }

    while (*Word != 0 && !IsSpace (*Word)) {
      Word++;
    }
  }

  return FALSE;
}
