/** @file
  Where the application's debug output goes: the base libraries it links
  assert their arguments, and a failed assertion there is a fault of the rig,
  so it becomes a failed check on the report channel.
**/
#include "QemuGuestLib.h"

#include <Library/DebugLibHook.h>

extern "C" VOID EFIAPI
DebugHookPrint (IN CONST CHAR8 *Text)
{
  ReportLine ("DEBUG %a", Text);
}

extern "C" VOID EFIAPI
DebugHookAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  Check ("assertion", FALSE, "%a(%u): %a", FileName, (UINT32)LineNumber, Description);
}
