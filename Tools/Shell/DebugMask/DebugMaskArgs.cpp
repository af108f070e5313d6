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

extern "C" BOOLEAN EFIAPI
DebugMaskFindHandle (IN CONST CHAR16 *Text, IN CONST EFI_HANDLE *Handles, IN UINTN Count, OUT UINTN *Index)
{
  if (Text == NULL || Handles == NULL || Index == NULL) {
    return FALSE;
  }

  // The listing's index comes first: a handle value is an address far above
  // any count of handles, so the two readings cannot name different entries.
  UINT64  Number;
  BOOLEAN Prefixed = SettingsWords::HasHexPrefix (Text);
  if (!Prefixed && SettingsWords::ParseDigits (Text, 10, &Number) && Number < Count) {
    *Index = (UINTN)Number;
    return TRUE;
  }

  if (!SettingsWords::ParseDigits (Prefixed ? Text + 2 : Text, 16, &Number)) {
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

namespace {

constexpr CHAR8 LevelOption[] = "-level";
constexpr CHAR8 BaudOption[]  = "-baud";

BOOLEAN
WordIs (CONST CHAR16 *Word, CONST CHAR8 *Option)
{
  for (; *Option != 0; Word++, Option++) {
    if (*Word != (CHAR16)*Option) {
      return FALSE;
    }
  }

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
