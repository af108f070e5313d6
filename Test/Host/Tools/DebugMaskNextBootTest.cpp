// DebugMask's next-boot settings over the simulated CMOS: only the four
// level bytes and bits 2:1 of 0x6F change; each index/data pair runs with
// interrupts off; whatever the index port reads (a chipset that reads it
// back, NMI masked or not, or QEMU's 0xFF), it is never read and every index
// write leaves NMI unmasked; a byte that does not keep what was written is an
// error.
#include <gtest/gtest.h>

#include "NextBoot.h"

#include "Sim/Cmos.h"

#include <IndustryStandard/RtcCmos.h>

#include <array>
#include <ostream>
#include <vector>

extern "C" CONST CHAR8 *CONST gEfiCallerBaseName = "DebugMask";

namespace {

using Sim::Access;
using Sim::Op;

// A chipset whose index port reads back what was last written to it, NMI
// bit included, and that can hold one byte stuck at its value.
class ReadableIndexCmos : public Sim::Cmos {
public:
  ReadableIndexCmos (Sim::Platform &Board, UINT8 IndexFound) : Sim::Cmos (Board), mIndexPort (IndexFound) {}

  UINT64
  Read (UINT64 Offset, UINT8 Width) override
  {
    return Offset == 0 && Readable ? mIndexPort : Sim::Cmos::Read (Offset, Width);
  }

  void Write (UINT64 Offset, UINT8 Width, UINT64 Value) override
  {
    if (Offset == 0) {
      mIndexPort = (UINT8)Value;
    } else if (Index () == StuckByte) {
      return;
    }

    Sim::Cmos::Write (Offset, Width, Value);
  }

  bool  Readable  = true;
  UINTN StuckByte = 0x100;  // none

private:
  UINT8 mIndexPort;
};

std::array<UINT8, RtcCmos::ByteCount>
BoardBytes ()
{
  std::array<UINT8, RtcCmos::ByteCount> Bytes;
  for (size_t Index = 0; Index < Bytes.size (); Index++) {
    Bytes[Index] = (UINT8)(0x5D + Index * 11);
  }

  Bytes[0x6F] = 0xF9;  // baud bits 0, every other bit set
  return Bytes;
}

struct NmiCase {
  const char *Name;
  bool        Readable;  // FALSE: the index port floats (0xFF), as in QEMU
  UINT8       Found;     // what the index port holds before
};

void
PrintTo (const NmiCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class DebugMaskNextBootTest : public testing::TestWithParam<NmiCase> {
protected:
  Sim::Platform     Board;
  ReadableIndexCmos Cmos { Board, GetParam ().Found };

  void SetUp () override
  {
    Cmos.Readable = GetParam ().Readable;
    Cmos.Bytes    = BoardBytes ();
    Board.ClearLog ();
  }

  // One index/data pair as the trace shows it: the index with NMI unmasked.
  static void Pair (std::vector<Access> *Log, UINT8 Index, Access Data, bool WereEnabled)
  {
    Log->push_back ({ Op::InterruptsOff, 0, 0, 0 });
    Log->push_back (Sim::IoW (RtcCmos::IndexPort, Index));
    Log->push_back (Data);
    Log->push_back ({ WereEnabled ? Op::InterruptsOn : Op::InterruptsOff, 0, 0, 0 });
  }
};

TEST_P (DebugMaskNextBootTest, ChangesOnlyTheFiveBytesAndTheBaudBits)
{
  struct {
    DEBUG_MASK_NEXT_BOOT_REQUEST Request;
    UINT32                       Level;
    UINT8                        Baud;
  } const Cases[] = {
    { { TRUE, 0x80000046, FALSE, 0 }, 0x80000046, 0xF9 },
    { { FALSE, 0, TRUE, 2 }, 0, 0xFD },
    { { TRUE, 0, TRUE, 3 }, 0, 0xFF },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::Message () << "case " << (&Case - Cases));
    Cmos.Bytes    = BoardBytes ();
    auto Expected = Cmos.Bytes;
    if (Case.Request.SetLevel) {
      Expected[0x7A] = (UINT8)Case.Level;
      Expected[0x7B] = (UINT8)(Case.Level >> 8);
      Expected[0x7C] = (UINT8)(Case.Level >> 16);
      Expected[0x7D] = (UINT8)(Case.Level >> 24);
    }

    Expected[0x6F]                = Case.Baud;
    DEBUG_MASK_NEXT_BOOT Settings = {};
    EXPECT_EQ (DebugMaskWriteNextBoot (&Case.Request, &Settings), EFI_SUCCESS);
    EXPECT_EQ (Cmos.Bytes, Expected);
    EXPECT_EQ (Settings.BaudByte, Case.Baud);
    EXPECT_EQ (Settings.Level, Case.Request.SetLevel ? Case.Level
                                                     : (UINT32)(Expected[0x7A] | Expected[0x7B] << 8 |
                                                                Expected[0x7C] << 16 | (UINT32)Expected[0x7D] << 24));
  }
}

// Level and baud rate at once: the exact port traffic, with interrupts on
// and off before the call.
TEST_P (DebugMaskNextBootTest, EachPairWithInterruptsOffAndNmiUnmasked)
{
  for (bool WereEnabled : { true, false }) {
    SCOPED_TRACE (WereEnabled ? "interrupts were on" : "interrupts were off");
    Cmos.Bytes = BoardBytes ();
    Board.SetInterrupts (WereEnabled);
    Board.ClearLog ();
    const DEBUG_MASK_NEXT_BOOT_REQUEST Request = { TRUE, 0x11223344, TRUE, 1 };
    DEBUG_MASK_NEXT_BOOT               Settings;
    ASSERT_EQ (DebugMaskWriteNextBoot (&Request, &Settings), EFI_SUCCESS);

    std::vector<Access> Expected;
    const UINT8         Level[] = { 0x44, 0x33, 0x22, 0x11 };
    for (UINT8 Byte = 0; Byte < 4; Byte++) {
      Pair (&Expected, (UINT8)(0x7A + Byte), Sim::IoW (RtcCmos::DataPort, Level[Byte]), WereEnabled);
    }

    Pair (&Expected, 0x6F, Sim::IoR (RtcCmos::DataPort, 0xF9), WereEnabled);
    Pair (&Expected, 0x6F, Sim::IoW (RtcCmos::DataPort, 0xFB), WereEnabled);
    for (UINT8 Byte = 0; Byte < 4; Byte++) {
      Pair (&Expected, (UINT8)(0x7A + Byte), Sim::IoR (RtcCmos::DataPort, Level[Byte]), WereEnabled);
    }

    Pair (&Expected, 0x6F, Sim::IoR (RtcCmos::DataPort, 0xFB), WereEnabled);

    ASSERT_EQ (Board.Log.size (), Expected.size ());
    for (size_t Entry = 0; Entry < Expected.size (); Entry++) {
      EXPECT_EQ (Board.Log[Entry], Expected[Entry]) << "entry " << Entry << ": " << Sim::ToString (Board.Log[Entry]);
    }

    EXPECT_EQ (Board.InterruptsEnabled (), WereEnabled);
  }
}

TEST_P (DebugMaskNextBootTest, AByteThatDoesNotKeepItsValueIsAnError)
{
  struct {
    UINTN                        Stuck;
    DEBUG_MASK_NEXT_BOOT_REQUEST Request;
  } const Cases[] = {
    { 0x7C, { TRUE, 0x80000046, FALSE, 0 } },
    { 0x6F, { FALSE, 0, TRUE, 3 } },
    { 0x7D, { TRUE, 0x80000046, TRUE, 1 } },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::Message () << "stuck 0x" << std::hex << Case.Stuck);
    Cmos.Bytes     = BoardBytes ();
    Cmos.StuckByte = Case.Stuck;
    DEBUG_MASK_NEXT_BOOT Settings;
    EXPECT_EQ (DebugMaskWriteNextBoot (&Case.Request, &Settings), EFI_DEVICE_ERROR);
    EXPECT_EQ (Cmos.Bytes[Case.Stuck], BoardBytes ()[Case.Stuck]);
  }

  // Asking for what the stuck byte already holds is no error.
  Cmos.Bytes                              = BoardBytes ();
  Cmos.StuckByte                          = 0x6F;
  const DEBUG_MASK_NEXT_BOOT_REQUEST Same = { FALSE, 0, TRUE, 0 };
  DEBUG_MASK_NEXT_BOOT               Settings;
  EXPECT_EQ (DebugMaskWriteNextBoot (&Same, &Settings), EFI_SUCCESS);
}

TEST_P (DebugMaskNextBootTest, ReadingWritesOnlyTheIndexPortWithNmiUnmasked)
{
  DEBUG_MASK_NEXT_BOOT Settings;
  DebugMaskReadNextBoot (&Settings);
  const auto Bytes = BoardBytes ();
  EXPECT_EQ (Settings.Level, (UINT32)(Bytes[0x7A] | Bytes[0x7B] << 8 | Bytes[0x7C] << 16 | (UINT32)Bytes[0x7D] << 24));
  EXPECT_EQ (Settings.BaudByte, 0xF9);
  EXPECT_EQ (Cmos.Bytes, Bytes);
  for (const Access &A : Board.OfKind (Op::IoWrite)) {
    EXPECT_EQ (A.Address, RtcCmos::IndexPort) << Sim::ToString (A);
    EXPECT_EQ (A.Value & 0x80, 0u) << Sim::ToString (A);
  }

  for (const Access &A : Board.OfKind (Op::IoRead)) {
    EXPECT_EQ (A.Address, RtcCmos::DataPort) << Sim::ToString (A);
  }
}

INSTANTIATE_TEST_SUITE_P (IndexPort, DebugMaskNextBootTest,
                          testing::Values (NmiCase { "ReadsBackNmiUnmasked", true, 0x0D },
                                           NmiCase { "ReadsBackNmiMasked", true, 0x8D },
                                           NmiCase { "PortFloats", false, 0x00 }),
                          [] (const testing::TestParamInfo<NmiCase> &Info) { return Info.param.Name; });

}  // namespace
