// The serial console in the module as the image composes it: a failed HII
// lookup is reported on both wires, then the debugger is called once.
#include <gtest/gtest.h>

#include <Library/UefiDriverEntryPoint.h>

#include "Fake/FakeBootServices.h"
#include "Sim/SerialBoard.h"

#include <regex>
#include <string>

namespace {
using namespace Sim;

TEST (SerialConsoleModule, AFailedHiiLookupIsReportedOnBothUartsBeforeTheBreakpoint)
{
  SerialBoard        B;
  Fake::BootServices Bs;
  EFI_HANDLE         Image = Bs.CreateImageHandle ();
  // Level from CMOS 0x7A..0x7D, least significant byte first: DEBUG_ERROR.
  B.Rtc.Bytes[0x7A] = 0x00;
  B.Rtc.Bytes[0x7B] = 0x00;
  B.Rtc.Bytes[0x7C] = 0x00;
  B.Rtc.Bytes[0x7D] = 0x80;
  B.Rtc.Bytes[0x6F] = 0x00;  // 115200

  // Everything written before the debugger is entered.
  std::string Com1AtBreak, Com2AtBreak;
  size_t      ThrWritesAtBreak = 0;
  auto        ThrWrites        = [&] () {
    size_t Count = 0;
    for (const Access &A : B.Board.OfKind (Op::IoWrite)) {
      Count += (A.Address == Ns16550::LegacyCom1Base || A.Address == Ns16550::LegacyCom2Base) ? 1 : 0;
    }

    return Count;
  };
  B.Board.OnBreakpoint = [&] () {
    ThrWritesAtBreak = ThrWrites ();
    B.Com1.Drain ();
    B.Com2.Drain ();
    Com1AtBreak = B.Com1.WireText ();
    Com2AtBreak = B.Com2.WireText ();
  };

  EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), EFI_NOT_FOUND);

  const std::regex kReport (
    "\nASSERT_EFI_ERROR \\(Status = Not Found\\)\n"
    "ASSERT \\[Quorlane\\] Platform/Dxe/Quorlane/Quorlane\\.cpp\\([0-9]+\\): !EFI_ERROR \\(Status\\)\n");
  EXPECT_TRUE (std::regex_match (Com1AtBreak, kReport)) << Com1AtBreak;
  EXPECT_EQ (Com2AtBreak, Com1AtBreak);
  EXPECT_EQ (B.Board.BreakpointCount, 1u);
  // Nothing was written after the breakpoint.
  EXPECT_EQ (ThrWrites (), ThrWritesAtBreak);
  B.Com1.Drain ();
  B.Com2.Drain ();
  EXPECT_EQ (B.Com1.WireText (), Com1AtBreak);
  EXPECT_TRUE (B.Com1.Lost.empty () && B.Com2.Lost.empty ());
}
}  // namespace
