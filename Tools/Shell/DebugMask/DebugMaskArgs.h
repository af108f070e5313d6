/** @file
  Command-line words of the DebugMask Shell tool: numbers and handles as the
  user types them. Pure functions, so the host tests run them unchanged.
**/
#ifndef DEBUG_MASK_ARGS_H_
#define DEBUG_MASK_ARGS_H_

#include <Uefi.h>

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
BOOLEAN EFIAPI DebugMaskFindHandle (IN CONST CHAR16 *Text, IN CONST EFI_HANDLE *Handles, IN UINTN Count, OUT UINTN *Index);

BASE_EXTERN_C_END

#endif // DEBUG_MASK_ARGS_H_
