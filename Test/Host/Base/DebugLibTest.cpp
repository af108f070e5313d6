// The debug library's filters and its assertion report, against a recording
// serial port and a level the test sets.
#include <gtest/gtest.h>

#include <Library/DebugLib.h>

#include "Fake/FixedDebugLevel.h"
#include "Fake/RecordingSerialPort.h"
#include "Sim/SimPlatform.h"

#include <string>
#include <vector>

// Sends DEBUG, ASSERT and ASSERT_EFI_ERROR through a level chosen by the test and compares the
// text that reaches the recording serial port, entry by entry. The recording is shared state, so
// the fixture empties it before each test. The level is shared too but is not put back, so each
// test sets its own first. Board counts the breakpoints, and the name defined here is the one
// printed in brackets in assertion lines.
extern "C" CONST CHAR8 *CONST gEfiCallerBaseName = "Quorlane";

namespace {
using Fake::RecordingSerialPort;

class DebugLibTest : public testing::Test {
protected:
  void          SetUp () override { RecordingSerialPort::Reset (); }
  Sim::Platform Board;
};

std::string
AssertLine (int Line, const char *Text)
{
  return "ASSERT [Quorlane] Test/Host/Base/DebugLibTest.cpp(" + std::to_string (Line) + "): " + Text + "\n";
}

TEST_F (DebugLibTest, FailedStatusAssertionWritesStatusLineThenAssertionLineThenBreaks)
{
  struct {
    UINT32 Level;
    // The status line depends on bit 31, DEBUG_ERROR: 0x80000046 has it, while 0x7FFFFFFF has
    // every other bit and still prints none.
    bool   StatusLineExpected;
  } const kLevels[] = {
    { DEBUG_ERROR, true }, { 0xFFFFFFFF, true }, { 0x80000046, true }, { 0, false }, { 0x7FFFFFFF, false },
  };

  for (const auto &Case : kLevels) {
    SCOPED_TRACE (Case.Level);
    // SetUp runs once per test, not per row, so output and count start afresh here.
    RecordingSerialPort::Reset ();
    Board.BreakpointCount           = 0;
    Fake::gTestDebugPrintErrorLevel = Case.Level;

    bool BreakpointAfterOutput = false;
    // Runs inside the assertion, so it sees what had been written when the breakpoint hit.
    Board.OnBreakpoint         = [&] { BreakpointAfterOutput = !RecordingSerialPort::Writes.empty (); };

    EFI_STATUS Status = EFI_NOT_FOUND;
    int        Line   = __LINE__ + 1;  // the assertion's own line
    ASSERT_EFI_ERROR (Status);

    std::vector<std::string> Expected;
    if (Case.StatusLineExpected) {
      Expected.push_back ("\nASSERT_EFI_ERROR (Status = Not Found)\n");
    }

    // Expected at level 0 too: the level does not filter the assertion line.
    Expected.push_back (AssertLine (Line, "!EFI_ERROR (Status)"));
    EXPECT_EQ (RecordingSerialPort::Writes, Expected);
    EXPECT_EQ (Board.BreakpointCount, 1u);
    EXPECT_TRUE (BreakpointAfterOutput);
  }
}

TEST_F (DebugLibTest, SuccessfulStatusAndTrueAssertionWriteNothing)
{
  // With every bit set, silence cannot come from the filter.
  Fake::gTestDebugPrintErrorLevel = 0xFFFFFFFF;
  EFI_STATUS Status               = EFI_WARN_STALE_DATA;  // a warning is not an error
  ASSERT_EFI_ERROR (Status);
  ASSERT (Status != 0);
  EXPECT_TRUE (RecordingSerialPort::Writes.empty ());
  EXPECT_EQ (Board.BreakpointCount, 0u);
}

TEST_F (DebugLibTest, PlainAssertionNamesTheExpandedExpression)
{
  Fake::gTestDebugPrintErrorLevel = 0;
  VOID *Pointer                   = NULL;
  int   Line                      = __LINE__ + 1;  // the assertion's own line
  ASSERT (Pointer != NULL);
  // NULL is expanded before the expression becomes text, so this string follows the headers'
  // definition of NULL.
  EXPECT_EQ (RecordingSerialPort::Text (), AssertLine (Line, "Pointer != ((void *) 0)"));
}

TEST_F (DebugLibTest, MessagesPassOnlyWhenTheyShareABitWithTheLevel)
{
  Fake::gTestDebugPrintErrorLevel = DEBUG_ERROR | DEBUG_INFO;
  DEBUG ((DEBUG_INFO, "info %d\n", 1));
  DEBUG ((DEBUG_WARN, "warn %d\n", 2));
  DEBUG ((DEBUG_ERROR | DEBUG_WARN, "error %a\n", "three"));
  EXPECT_EQ (RecordingSerialPort::Writes, (std::vector<std::string> { "info 1\n", "error three\n" }));
}

TEST_F (DebugLibTest, LongLinesAreCutAt255CharactersWithoutTheTerminator)
{
  Fake::gTestDebugPrintErrorLevel = DEBUG_ERROR;
  const std::string Long (600, 'y');
  DEBUG ((DEBUG_ERROR, "%a", Long.c_str ()));
  DebugAssert ("File.cpp", 7, Long.c_str ());

  ASSERT_EQ (RecordingSerialPort::Writes.size (), 2u);
  EXPECT_EQ (RecordingSerialPort::Writes[0], std::string (255, 'y'));
  // The limit covers the whole line: 31 characters of prefix leave 224 of the 600.
  EXPECT_EQ (RecordingSerialPort::Writes[1].size (), 255u);
  EXPECT_EQ (RecordingSerialPort::Writes[1].rfind ("ASSERT [Quorlane] File.cpp(7): yyy", 0), 0u);
}

}  // namespace
