// The settled level query, for callgrind: settles the level the way the
// constructor does at driver entry (TPL_APPLICATION, level from CMOS), then
// asks for it many times from BenchSettledQueries, the only function whose
// events are collected (--collect-atstart=no --toggle-collect=...). The
// report then shows the instructions of GetDebugPrintErrorLevel per call and
// the calls it makes (none).
#include <Library/DebugPrintErrorLevelLib.h>

#include "DebugPrintLevelLibInternal.h"
#include "Fake/FakeBootServices.h"
#include "Sim/Cmos.h"

#include <cstdio>
#include <cstdlib>

constexpr unsigned kQueries = 1000;

extern "C" __attribute__ ((noinline)) UINT32
BenchSettledQueries (unsigned Count)
{
  UINT32 Seen = 0;
  for (unsigned Index = 0; Index < Count; Index++) {
    Seen |= GetDebugPrintErrorLevel ();
  }

  return Seen;
}

int
main ()
{
  Sim::Platform      Board;
  Sim::Cmos          Rtc { Board };
  Fake::BootServices Bs;
  Rtc.Bytes[0x7D]  = 0x80;  // DEBUG_ERROR
  Rtc.Bytes[0x7A]  = 0x46;
  EFI_HANDLE Image = Bs.CreateImageHandle ();
  if (DebugPrintLevelLibConstructor (Image, Bs.SystemTable ()) != EFI_SUCCESS || !mErrorLevelSettled) {
    std::fprintf (stderr, "LevelQueryBench: the level did not settle\n");
    return 1;
  }

  Board.Recording = false;
  UINT32 Level    = BenchSettledQueries (kQueries);
  std::printf ("{\"queries\": %u, \"level\": \"0x%08X\", \"cmos_reads\": %u}\n", kQueries, Level, Rtc.DataReads);
  return Level == 0x80000046u ? 0 : 1;
}
