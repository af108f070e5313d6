/** @file
  Debug library that hands messages and assertion reports to the
  application's DebugHookPrint and DebugHookAssert (see DebugLibHook.h).
  Assertions and prints are always enabled.
**/
#include <Library/DebugLib.h>
#include <Library/DebugLibHook.h>

extern "C" VOID EFIAPI
DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
  (void)ErrorLevel;
  VA_LIST Marker;
  VA_START (Marker, Format);
  DebugHookFormat (DebugHookPrint, Format, Marker);
  VA_END (Marker);
}

extern "C" VOID EFIAPI
DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  DebugHookAssert (FileName, LineNumber, Description);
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
DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel)
{
  (void)ErrorLevel;
  return TRUE;
}
