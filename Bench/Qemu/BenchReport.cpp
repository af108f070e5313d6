/** @file
  The bench applications' report channel: debugcon lines and isa-debug-exit.
**/
#include "BenchReport.h"

#include <Library/BaseLib.h>
#include <Library/DebugLibHook.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>

namespace {
constexpr UINT16  DebugConPort  = 0xE9;
constexpr UINT16  DebugExitPort = 0xF4;
constexpr UINT8   DebugExitDone = 0x10;
}  // namespace

VOID
BenchReport (IN CONST CHAR8 *Format, ...)
{
  CHAR8    Line[256];
  VA_LIST  Marker;
  VA_START (Marker, Format);
  UINTN  Length = AsciiVSPrint (Line, sizeof (Line) - 1, Format, Marker);
  VA_END (Marker);
  Line[Length++] = '\n';
  for (UINTN Index = 0; Index < Length; Index++) {
    IoWrite8 (DebugConPort, (UINT8)Line[Index]);
  }
}

VOID
BenchEnd (VOID)
{
  IoWrite8 (DebugExitPort, DebugExitDone);
  DisableInterrupts ();
  for (;;) {
    CpuSleep ();
  }
}

//
// The base libraries assert their arguments: a failed assertion is a fault
// of the bench, reported on the same channel. Messages are dropped.
//
extern "C" VOID EFIAPI
DebugHookPrint (IN CONST CHAR8 *Text)
{
  (void)Text;
}

extern "C" VOID EFIAPI
DebugHookAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  BenchReport ("ERROR assertion %a(%u): %a", FileName, (UINT32)LineNumber, Description);
}
