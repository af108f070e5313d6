/** @file
  Number and handle words of the DebugMask tool.
**/
#include "DebugMaskArgs.h"

#include <SettingsWords.h>

extern "C" BOOLEAN EFIAPI
DebugMaskParseNumber (IN CONST CHAR16 *Text, OUT UINT64 *Value)
{
  return SettingsWords::ParseNumber (Text, Value);
}

extern "C" DEBUG_MASK_MASK_WORD EFIAPI
DebugMaskReadMask (IN CONST CHAR16 *Text, OUT UINT64 *Mask)
{
  if (Text == NULL || Mask == NULL) {
    return DebugMaskMaskBadNumber;
  }

  // The first character alone picks the form: a letter means level names, anything else goes to
  // the number parser. A hex mask therefore needs its "0x"; "FF" is read as a name, not as 255.
  CHAR16 First = SettingsWords::UpperCase (Text[0]);
  if (First < 'A' || First > 'Z') {
    return SettingsWords::ParseNumber (Text, Mask) ? DebugMaskMaskOk : DebugMaskMaskBadNumber;
  }

  // Names are read into a 32-bit local first, so a refused word leaves Mask untouched and an
  // accepted one leaves the upper 32 bits of Mask zero.
  UINT32 Bits;
  if (SettingsWords::ReadLevel (Text, &Bits) != SettingsWords::LevelWord::Ok) {
    return DebugMaskMaskBadName;
  }

  *Mask = Bits;
  return DebugMaskMaskOk;
}

namespace {

constexpr CHAR8 ImageSuffix[] = ".efi";

// Whether Text[0..Length) and Name[0..Length) are the same, case aside.
BOOLEAN
SameText (CONST CHAR16 *Text, CONST CHAR16 *Name, UINTN Length)
{
  // Terminators are not looked for here, so the caller must make sure both strings hold at least
  // Length characters.
  for (UINTN At = 0; At < Length; At++) {
    if (SettingsWords::UpperCase (Text[At]) != SettingsWords::UpperCase (Name[At])) {
      return FALSE;
    }
  }

  return TRUE;
}

UINTN
TextLength (CONST CHAR16 *Text)
{
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }

  return Length;
}

BOOLEAN
NameMatches (CONST CHAR16 *Text, CONST CHAR16 *Name)
{
  UINTN TextChars = TextLength (Text);
  UINTN NameChars = TextLength (Name);
  // The length test must come before SameText, which would otherwise run past the end of a shorter
  // Name. An empty Text is refused because it would match as a prefix of any name.
  if (TextChars == 0 || NameChars < TextChars || !SameText (Text, Name, TextChars)) {
    return FALSE;
  }

  if (NameChars == TextChars) {
    return TRUE;
  }

  // Only the image file's ".efi" may be left out.
  if (NameChars != TextChars + sizeof (ImageSuffix) - 1) {
    return FALSE;
  }

  for (UINTN At = 0; ImageSuffix[At] != 0; At++) {
    if (SettingsWords::UpperCase (Name[TextChars + At]) != SettingsWords::UpperCase ((CHAR16)ImageSuffix[At])) {
      return FALSE;
    }
  }

  return TRUE;
}

}  // namespace

extern "C" BOOLEAN EFIAPI
DebugMaskNamesModule (IN CONST CHAR16 *Text, IN EFI_HANDLE Handle, IN CONST CHAR16 *Name OPTIONAL)
{
  if (Text == NULL) {
    return FALSE;
  }

  UINT64 Value;
  // Digits are taken as hex even without a prefix, so "10" means handle 0x10. Value is compared
  // only after a successful parse; a word that fails either test may still match by name below.
  if (SettingsWords::ParseDigits (SettingsWords::HasHexPrefix (Text) ? Text + 2 : Text, 16, &Value) &&
      Value == (UINT64)(UINTN)Handle)
  {
    return TRUE;
  }

  return Name != NULL && NameMatches (Text, Name);
}

extern "C" CONST CHAR16 *EFIAPI
DebugMaskFileName (IN CONST CHAR16 *Path)
{
  CONST CHAR16 *Name = Path;
  // The result points into Path and lives only as long as it does. Without a '\' it is Path
  // itself; after a trailing '\' it is an empty string.
  for (CONST CHAR16 *At = Path; *At != 0; At++) {
    if (*At == '\\') {
      Name = At + 1;
    }
  }

  return Name;
}

namespace {

constexpr CHAR8 LevelOption[] = "-level";
constexpr CHAR8 BaudOption[]  = "-baud";

BOOLEAN
WordIs (CONST CHAR16 *Word, CONST CHAR8 *Option)
{
  // A shorter Word stops the loop at its own terminator, which differs from the option's
  // character. The comparison is case-sensitive.
  for (; *Option != 0; Word++, Option++) {
    if (*Word != (CHAR16)*Option) {
      return FALSE;
    }
  }

  // Rejects a longer word that merely starts with the option, such as "-levels".
  return *Word == 0;
}

}  // namespace

extern "C" BOOLEAN EFIAPI
DebugMaskIsOption (IN CONST CHAR16 *Word)
{
  return Word != NULL && Word[0] == '-';
}

extern "C" BOOLEAN EFIAPI
DebugMaskIsHelpOption (IN CONST CHAR16 *Word)
{
  return Word != NULL && WordIs (Word, "-?");
}

extern "C" DEBUG_MASK_SETTINGS_WORDS EFIAPI
DebugMaskParseSettings (IN UINTN Count, IN CONST CHAR16 *CONST *Words, OUT DEBUG_MASK_NEXT_BOOT_REQUEST *Request,
                        OUT UINTN *BadWord)
{
  if (Words == NULL || Request == NULL || BadWord == NULL || Count == 0 || Count % 2 != 0 || Count > 4) {
    return DebugMaskSettingsUsage;
  }

  // Every word is read before anything is kept: a refused value leaves the
  // request untouched, and nothing is written.
  DEBUG_MASK_NEXT_BOOT_REQUEST Parsed = {};
  for (UINTN Word = 0; Word < Count; Word += 2) {
    if (Words[Word] == NULL || Words[Word + 1] == NULL) {
      return DebugMaskSettingsUsage;
    }

    // The SetLevel test sends a repeated option to the usage result: in "-level 1 -level 2" the
    // second pair matches neither branch.
    if (WordIs (Words[Word], LevelOption) && !Parsed.SetLevel) {
      SettingsWords::LevelWord Read = SettingsWords::ReadLevel (Words[Word + 1], &Parsed.Level);
      if (Read != SettingsWords::LevelWord::Ok) {
        *BadWord = Word + 1;
        return Read == SettingsWords::LevelWord::BadName ? DebugMaskSettingsBadLevelName : DebugMaskSettingsBadLevel;
      }

      Parsed.SetLevel = TRUE;
    } else if (WordIs (Words[Word], BaudOption) && !Parsed.SetBaud) {
      if (!SettingsWords::ParseBaudRate (Words[Word + 1], &Parsed.BaudBits)) {
        *BadWord = Word + 1;
        return DebugMaskSettingsBadBaud;
      }

      Parsed.SetBaud = TRUE;
    } else {
      return DebugMaskSettingsUsage;
    }
  }

  *Request = Parsed;
  return DebugMaskSettingsOk;
}
