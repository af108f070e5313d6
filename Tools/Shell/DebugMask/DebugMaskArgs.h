/** @file
  Command-line words of the DebugMask Shell tool: numbers, masks and modules
  as the user types them. Pure functions, so the host tests run them unchanged.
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

/// Whether Text names the module on Handle: its handle value in hex as the
/// listing prints it ("0x" optional, leading zeros allowed), or its Name
/// (NULL: none known) in any case, also without the ".efi" that ends an
/// image file name ("quorlane" names "Quorlane.efi"). The handle is only
/// compared, never used as an address.
BOOLEAN EFIAPI DebugMaskNamesModule (IN CONST CHAR16 *Text, IN EFI_HANDLE Handle, IN CONST CHAR16 *Name OPTIONAL);

/// The file name at the end of a UEFI file path ("\EFI\Tools\Quorlane.efi"
/// ends in "Quorlane.efi"): the text after the last '\'.
CONST CHAR16 *EFIAPI DebugMaskFileName (IN CONST CHAR16 *Path);

/// How a mask word reads.
typedef enum {
  DebugMaskMaskOk,
  DebugMaskMaskBadNumber,  ///< no letter first, and no number of at most 64 bits
  DebugMaskMaskBadName     ///< a letter first, and not level names joined by ',' or '|'
} DEBUG_MASK_MASK_WORD;

/// Reads a mask: a number as DebugMaskParseNumber reads it, or level names
/// joined by ',' or '|' as -level takes them ("ERROR,WARN" is 0x80000002).
/// Mask is set only on Ok.
DEBUG_MASK_MASK_WORD EFIAPI DebugMaskReadMask (IN CONST CHAR16 *Text, OUT UINT64 *Mask);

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
