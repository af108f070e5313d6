/** @file
  ASCII string helpers.
**/
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// Counts the characters before the terminator: "abc" gives 3. NULL asserts, then yields 0.
extern "C" UINTN EFIAPI
AsciiStrLen (IN CONST CHAR8 *String)
{
  ASSERT (String != NULL);
  if (String == NULL) {
    return 0;
  }

  UINTN  Length = 0;
  while (String[Length] != '\0') {
    Length++;
  }

  return Length;
}
