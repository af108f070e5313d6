/** @file
  Where the tool's debug output goes: a failed assertion in the tool or a
  library it links is a fault of the tool, reported on the console; messages
  are dropped.
**/
#include "DebugMask.h"

#include <Library/DebugLibHook.h>

extern "C" VOID EFIAPI
DebugHookPrint (IN CONST CHAR8 *Text)
{
  (void)Text;
}

extern "C" VOID EFIAPI
DebugHookAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  DebugMaskPrint ("DebugMask: internal error: %a(%u): %a\n", FileName, (UINT32)LineNumber, Description);
}
