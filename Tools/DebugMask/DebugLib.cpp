/** @file
  The tool's debug library: the base libraries it links assert their
  arguments; a failed assertion there is a fault of the tool, reported on the
  console. No breakpoint: the tool runs on machines without a debugger.
**/
#include "DebugMask.h"

#include <Library/DebugLib.h>

extern "C" VOID EFIAPI
DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
  (void)ErrorLevel;
  (void)Format;
}

extern "C" VOID EFIAPI
DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  DebugMaskPrint ("DebugMask: internal error: %a(%u): %a\n", FileName, (UINT32)LineNumber, Description);
}

extern "C" VOID *EFIAPI
DebugClearMemory (OUT VOID *Buffer, IN UINTN Length)
{
  (void)Length;
  return Buffer;
}

extern "C" BOOLEAN EFIAPI
DebugAssertEnabled (VOID)
{
  return TRUE;
}

extern "C" BOOLEAN EFIAPI
DebugPrintEnabled (VOID)
{
  return FALSE;
}

extern "C" BOOLEAN EFIAPI
DebugCodeEnabled (VOID)
{
  return FALSE;
}

extern "C" BOOLEAN EFIAPI
DebugClearMemoryEnabled (VOID)
{
  return FALSE;
}

extern "C" BOOLEAN EFIAPI
DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel)
{
  (void)ErrorLevel;
  return FALSE;
}
