/** @file
  The report channel: QEMU's debugcon port, a byte-wide port that the runner
  captures to a file of its own, apart from the COM ports the driver writes.
**/
#include "QemuGuestLib.h"

#include <Library/IoLib.h>
#include <Library/PrintLib.h>

namespace {
// Long enough for a line that lists a few handles.
constexpr UINTN LineLength = 512;

UINTN mChecksRun;
UINTN mChecksFailed;

VOID
WriteDebugCon (CONST CHAR8 *Text, UINTN Length)
{
  for (UINTN Index = 0; Index < Length; Index++) {
    IoWrite8 (QEMU_DEBUGCON_PORT, (UINT8)Text[Index]);
  }
}

VOID
WriteLine (CONST CHAR8 *Prefix, CONST CHAR8 *Format, VA_LIST Marker)
{
  CHAR8 Line[LineLength];
  UINTN Length = AsciiSPrint (Line, sizeof (Line), "%a", Prefix);
  Length += AsciiVSPrint (Line + Length, sizeof (Line) - Length, Format, Marker);
  WriteDebugCon (Line, Length);
  WriteDebugCon ("\n", 1);
}
}  // namespace

VOID
ReportLine (IN CONST CHAR8 *Format, ...)
{
  VA_LIST Marker;
  VA_START (Marker, Format);
  WriteLine ("", Format, Marker);
  VA_END (Marker);
}

BOOLEAN
Check (IN CONST CHAR8 *What, IN BOOLEAN Passed, IN CONST CHAR8 *DetailFormat, ...)
{
  CHAR8 Prefix[128];
  mChecksRun++;
  if (Passed) {
    AsciiSPrint (Prefix, sizeof (Prefix), "CHECK %a: ok", What);
    ReportLine ("%a", Prefix);
    return TRUE;
  }

  mChecksFailed++;
  AsciiSPrint (Prefix, sizeof (Prefix), "CHECK %a: FAIL ", What);
  VA_LIST Marker;
  VA_START (Marker, DetailFormat);
  WriteLine (Prefix, DetailFormat, Marker);
  VA_END (Marker);
  return FALSE;
}

VOID
FinishRun (VOID)
{
  // A scenario that checked nothing proves nothing.
  BOOLEAN Passed = mChecksRun > 0 && mChecksFailed == 0;
  ReportLine ("INFO checks %u failed %u", (UINT32)mChecksRun, (UINT32)mChecksFailed);
  ReportLine (Passed ? "VERDICT PASS" : "VERDICT FAIL");
  PowerOff (Passed);
}
