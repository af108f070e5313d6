// Faults the fuzz targets (Fuzz/) found, kept as regressions.
#include <gtest/gtest.h>

#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>

#include "DebugPrintLevelLibReset.h"
#include "Sim/SerialBoard.h"

#include <cstring>
#include <string>

namespace {
using namespace Sim;

// PrintFuzz: a NUL produced by a conversion (%c of 0, a UCS-2 character
// whose low byte is 0) ended the string before the returned length, so
// DebugPrint, which writes Length bytes, sent a NUL and text that readers of
// the buffer never saw.
TEST (PrintLibRegression, AConversionThatYieldsNulDoesNotSplitTheString)
{
  static const CHAR16 kWide[] = { 'a', 0x4100, 'b', 0 };
  using Printer               = UINTN (*) (CHAR8 *Buffer, UINTN Size);
  struct Case {
    const char *Name;
    Printer     Print;
    const char *Text;
  };
  const Case kCases[] = {
    { "%c of 0", [] (CHAR8 *Buffer, UINTN Size) { return AsciiSPrint (Buffer, Size, "x%cy", 0); }, "xy" },
    { "%s with a zero low byte", [] (CHAR8 *Buffer, UINTN Size) { return AsciiSPrint (Buffer, Size, "[%s]", kWide); },
      "[ab]" },
    { "%5c of 0 keeps the padding", [] (CHAR8 *Buffer, UINTN Size) { return AsciiSPrint (Buffer, Size, "%5c|", 0); },
      "    |" },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.Name);
    CHAR8 Buffer[32];
    UINTN Length = C.Print (Buffer, sizeof (Buffer));
    EXPECT_EQ (Length, std::strlen (Buffer));
    EXPECT_STREQ (Buffer, C.Text);
  }
}

TEST (PrintLibRegression, DebugPrintSendsNoNulToTheWire)
{
  ResetDebugPrintLevelLib ();
  DefaultErrorLevel = DEBUG_ERROR;  // the level before construction
  SerialBoard B;
  B.Rtc.Bytes[0x6F] = 0x00;
  ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);

  DebugPrint (DEBUG_ERROR, "id=%c%c\n", 'Q', 0);
  B.Com1.Drain ();
  EXPECT_EQ (B.Com1.WireText (), std::string ("id=Q\n"));
  ResetDebugPrintLevelLib ();
}
}  // namespace
