/** @file
  Debug print level fixed at build time by PcdDebugPrintErrorLevel.
**/
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/PcdLib.h>

extern "C" UINT32 EFIAPI
GetDebugPrintErrorLevel (VOID)
{
  return FixedPcdGet32 (PcdDebugPrintErrorLevel);
}
