/** @file
  The application's debug library: the base libraries it links assert their
  arguments, and a failed assertion there is a fault of the rig, so it becomes
  a failed check on the report channel. It raises no breakpoint: the
  breakpoint count belongs to the driver under test.
**/
#include "QemuTestApp.h"

#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

extern "C" VOID EFIAPI
DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
  (void)ErrorLevel;
  CHAR8    Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  VA_LIST  Marker;
  VA_START (Marker, Format);
  AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);
  ReportLine ("DEBUG %a", Buffer);
}

extern "C" VOID EFIAPI
DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  Check ("assertion", FALSE, "%a(%u): %a", FileName, (UINT32)LineNumber, Description);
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
  return TRUE;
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
  return TRUE;
}
