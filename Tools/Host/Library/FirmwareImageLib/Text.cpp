// GUIDs and numbers as text: command lines and messages.
#include "FirmwareImageLib.h"

#include <cstdio>

namespace FirmwareImage {

// Takes upper and lower case digits, without braces or surrounding spaces. On failure *Guid is
// left as it was.
bool
ParseGuid (std::string_view Text, EFI_GUID *Guid)
{
  // Hex digit positions of each field in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
  constexpr size_t kLength = 36;
  if (Text.size () != kLength) {
    return false;
  }

  UINT8  Digits[32];
  size_t Count = 0;
  for (size_t Index = 0; Index < kLength; Index++) {
    const char Char = Text[Index];
    // The four dashes sit at fixed places, so a text that passes the loop has filled exactly 36 -
    // 4 = 32 digits.
    if (Index == 8 || Index == 13 || Index == 18 || Index == 23) {
      if (Char != '-') {
        return false;
      }

      continue;
    }

    if (Char >= '0' && Char <= '9') {
      Digits[Count++] = (UINT8)(Char - '0');
    } else if (Char >= 'a' && Char <= 'f') {
      Digits[Count++] = (UINT8)(Char - 'a' + 10);
    } else if (Char >= 'A' && Char <= 'F') {
      Digits[Count++] = (UINT8)(Char - 'A' + 10);
    } else {
      return false;
    }
  }

  // Joins Width digits from First on, the most significant first: the digits 1, A, 2, B give
  // 0x1A2B.
  auto Field = [&Digits] (size_t First, size_t Width) {
    UINT64 Value = 0;
    for (size_t Index = First; Index < First + Width; Index++) {
      Value = (Value << 4) | Digits[Index];
    }

    return Value;
  };
  EFI_GUID Parsed;
  Parsed.Data1 = (UINT32)Field (0, 8);
  Parsed.Data2 = (UINT16)Field (8, 4);
  Parsed.Data3 = (UINT16)Field (12, 4);
  // Data4 is a byte array, taken in text order from digit 16 on, two digits a byte: Data4[1] comes
  // from digits 18 and 19.
  for (size_t Index = 0; Index < 8; Index++) {
    Parsed.Data4[Index] = (UINT8)Field (16 + 2 * Index, 2);
  }

  *Guid = Parsed;
  return true;
}

std::string
FormatGuid (const EFI_GUID &Guid)
{
  // 32 digits, four dashes and the NUL.
  char Text[37];
  std::snprintf (Text, sizeof (Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                 Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                 Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  // The fields fill the 16 bytes without padding, so comparing raw memory compares the values.
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

std::string
HexText (UINT64 Value)
{
  // The longest text is "0x", 16 digits and the NUL, 19 bytes in all.
  char Text[24];
  std::snprintf (Text, sizeof (Text), "0x%llX", (unsigned long long)Value);
  return Text;
}

}  // namespace FirmwareImage
