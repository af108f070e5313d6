/** @file
  ASCII formatted print into a caller's buffer.

  Conversions: %a (ASCII string), %s (UCS-2 string), %c, %d and %i (signed),
  %u, %x and %X (hex), %p (pointer), %r (EFI_STATUS by name), %g (GUID) and
  %%; flags '-', '0', ' ', '+', ',' and 'L'/'l' (64-bit argument), a width and
  a precision, each also as '*'. Integer arguments are 32-bit unless 'L' or
  'l' is given; %p and %r take UINTN-sized arguments.

  Output that does not fit is cut: at most BufferSize - 1 characters and a
  terminating NUL are written, never more.
**/
#ifndef PRINT_LIB_H_
#define PRINT_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

/// Returns the number of characters produced, without the terminator.
UINTN EFIAPI AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);
UINTN EFIAPI AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                           IN VA_LIST Marker);

BASE_EXTERN_C_END

#endif  // PRINT_LIB_H_
