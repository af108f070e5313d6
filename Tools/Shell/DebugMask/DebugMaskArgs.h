/** @file
  Command-line words of the DebugMask Shell tool: numbers and handles as the
  user types them. Pure functions, so the host tests run them unchanged.
**/
#ifndef DEBUG_MASK_ARGS_H_
#define DEBUG_MASK_ARGS_H_

#include <Uefi.h>

#include "NextBoot.h"

BASE_EXTERN_C_BEGIN

/// Reads Text as "0x"/"0X" followed by hex digits, or as decimal digits.
/// Returns FALSE, leaving Value alone, for anything else: an empty word, a
/// sign, spaces, a bare "0x", other characters, or a value beyond 64 bits.
BOOLEAN EFIAPI DebugMaskParseNumber (IN CONST CHAR16 *Text, OUT UINT64 *Value);

/// Finds the handle that Text names among Handles[0..Count-1], the handles
/// that carry the debug mask protocol: a decimal index below Count, or the
/// handle's value in hex as the listing prints it ("0x" optional). Text is
/// only compared with the list, never used as an address. Returns FALSE when
/// nothing in the list matches.
BOOLEAN EFIAPI DebugMaskFindHandle (IN CONST CHAR16 *Text, IN CONST EFI_HANDLE *Handles, IN UINTN Count,
                                    OUT UINTN *Index);

/// How the words of a next-boot settings command read.
typedef enum {
  DebugMaskSettingsOk,            ///< Request filled in
  DebugMaskSettingsUsage,         ///< not "-level <N>" and/or "-baud <R>", each once
  DebugMaskSettingsBadLevel,      ///< the level (starting with a digit) is not a number of at most 32 bits
  DebugMaskSettingsBadLevelName,  ///< the level is not level names joined by ',' or '|'
  DebugMaskSettingsBadBaud        ///< the rate is not one the CMOS bits select
} DEBUG_MASK_SETTINGS_WORDS;

/// Reads the words after the command name: "-level <N>", "-baud <R>" or
/// both, in either order (N as SettingsWords::ReadLevel reads it: a number
/// or level names). On BadLevel, BadLevelName or BadBaud, *BadWord is the
/// index in Words of the value refused. Request is filled in only on Ok.
DEBUG_MASK_SETTINGS_WORDS EFIAPI DebugMaskParseSettings (IN UINTN Count, IN CONST CHAR16 *CONST *Words,
                                                         OUT DEBUG_MASK_NEXT_BOOT_REQUEST *Request, OUT UINTN *BadWord);

/// TRUE when Word starts with '-': an option (known or not), never a handle.
BOOLEAN EFIAPI DebugMaskIsOption (IN CONST CHAR16 *Word);

/// TRUE when Word is "-?", the Shell's request for a command's help.
BOOLEAN EFIAPI DebugMaskIsHelpOption (IN CONST CHAR16 *Word);

BASE_EXTERN_C_END

#endif  // DEBUG_MASK_ARGS_H_
