/** @file
  Number and handle words of the DebugMask tool.
**/
#include "DebugMaskArgs.h"

namespace {

constexpr INT32
HexDigit (CHAR16 Char)
{
  if (Char >= '0' && Char <= '9') {
    return Char - '0';
  }

  if (Char >= 'a' && Char <= 'f') {
    return Char - 'a' + 10;
  }

  if (Char >= 'A' && Char <= 'F') {
    return Char - 'A' + 10;
  }

  return -1;
}

constexpr BOOLEAN
HasHexPrefix (CONST CHAR16 *Text)
{
  return Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
}

// Digits only, at least one, in the given base; FALSE on overflow.
BOOLEAN
ParseDigits (CONST CHAR16 *Text, UINT32 Base, UINT64 *Value)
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

}  // namespace

extern "C" BOOLEAN EFIAPI
DebugMaskParseNumber (IN CONST CHAR16 *Text, OUT UINT64 *Value)
{
  if (Text == NULL || Value == NULL) {
    return FALSE;
  }

  if (HasHexPrefix (Text)) {
    return ParseDigits (Text + 2, 16, Value);
  }

  return ParseDigits (Text, 10, Value);
}

extern "C" BOOLEAN EFIAPI
DebugMaskFindHandle (IN CONST CHAR16 *Text, IN CONST EFI_HANDLE *Handles, IN UINTN Count, OUT UINTN *Index)
{
  if (Text == NULL || Handles == NULL || Index == NULL) {
    return FALSE;
  }

  // The listing's index comes first: a handle value is an address far above
  // any count of handles, so the two readings cannot name different entries.
  UINT64  Number;
  if (!HasHexPrefix (Text) && ParseDigits (Text, 10, &Number) && Number < Count) {
    *Index = (UINTN)Number;
    return TRUE;
  }

  if (!ParseDigits (HasHexPrefix (Text) ? Text + 2 : Text, 16, &Number)) {
    return FALSE;
  }

  for (UINTN Candidate = 0; Candidate < Count; Candidate++) {
    if ((UINT64)(UINTN)Handles[Candidate] == Number) {
      *Index = Candidate;
      return TRUE;
    }
  }

  return FALSE;
}
