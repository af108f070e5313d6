// The two-UART console: which UARTs initialisation programs and how, and how
// a write feeds both (bursts, FIFO tests, strict FIFO mode, flush), checked
// against the traffic and against what reached each wire.
#include <gtest/gtest.h>

#include <Library/SerialPortLib.h>

#include "Sim/SerialBoard.h"
#include "DualUartSerialPortLibReset.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {
using namespace Sim;

constexpr UINT16 kCom1      = Ns16550::LegacyCom1Base;
constexpr UINT16 kCom2      = Ns16550::LegacyCom2Base;
constexpr UINT16 kUartPorts = Ns16550::RegisterCount;

// The settings initialisation programs, as firmware that ran earlier with
// the same CMOS byte would leave them.
Uart16550::Settings
Configured (UINT16 Divisor, bool FifosEnabled = true, UINT8 Lcr = 0x03, UINT8 Mcr = 0x0B)
{
  return { Lcr, Divisor, FifosEnabled, Mcr };
}

// Writes to one UART's registers only.
std::vector<Access>
UartWrites (const Platform &Board, UINT16 Base)
{
  std::vector<Access> Writes;
  for (const Access &A : Board.IoTraffic (Base, Base + kUartPorts - 1)) {
    if (A.Kind == Op::IoWrite) {
      Writes.push_back (A);
    }
  }

  return Writes;
}

// The UART traffic of a write in words: "IIR1" an IIR read of COM1, "TEMT1"
// a wait on COM1's LSR that ended with the transmitter empty ("LSR1=xx" if
// it ended otherwise), "FCR1=xx" an FCR write, "1:c" byte c to COM1's THR.
// Consecutive LSR reads of one UART are one wait.
std::vector<std::string>
Words (const Platform &Board)
{
  std::vector<std::string> Out;
  std::optional<Access>    Wait;
  auto                     Flush = [&] () {
    if (Wait) {
      char Word[16];
      int  Uart = Wait->Address == kCom1 + Ns16550::Lsr::Offset ? 1 : 2;
      if (Ns16550::Lsr::Temt.IsSet ((UINT8)Wait->Value)) {
        std::snprintf (Word, sizeof (Word), "TEMT%d", Uart);
      } else {
        std::snprintf (Word, sizeof (Word), "LSR%d=%02X", Uart, (unsigned)Wait->Value);
      }

      Out.push_back (Word);
      Wait.reset ();
    }
  };

  for (const Access &A : Board.Log) {
    bool IsUart =
      (A.Kind == Op::IoRead || A.Kind == Op::IoWrite) && ((A.Address >= kCom1 && A.Address < kCom1 + kUartPorts) ||
                                                          (A.Address >= kCom2 && A.Address < kCom2 + kUartPorts));
    if (!IsUart) {
      continue;
    }

    UINT16 Base   = A.Address >= kCom1 ? kCom1 : kCom2;
    int    Uart   = Base == kCom1 ? 1 : 2;
    UINT64 Offset = A.Address - Base;
    if (A.Kind == Op::IoRead && Offset == Ns16550::Lsr::Offset) {
      if (Wait && Wait->Address != A.Address) {
        Flush ();
      }

      Wait = A;
      continue;
    }

    Flush ();
    char Word[48];
    if (A.Kind == Op::IoRead && Offset == Ns16550::Iir::Offset) {
      std::snprintf (Word, sizeof (Word), "IIR%d", Uart);
    } else if (A.Kind == Op::IoWrite && Offset == Ns16550::Fcr::Offset) {
      std::snprintf (Word, sizeof (Word), "FCR%d=%02X", Uart, (unsigned)A.Value);
    } else if (A.Kind == Op::IoWrite && Offset == Ns16550::Thr::Offset) {
      std::snprintf (Word, sizeof (Word), "%d:%c", Uart, (char)A.Value);
    } else {
      std::snprintf (Word, sizeof (Word), "%s%d+%u=%02X", A.Kind == Op::IoRead ? "R" : "W", Uart, (unsigned)Offset,
                     (unsigned)A.Value);
    }

    Out.push_back (Word);
  }

  Flush ();
  return Out;
}

// The words of one burst: FIFO test, both transmitters empty, the bytes.
std::vector<std::string>
Burst (const std::string &Bytes)
{
  std::vector<std::string> Out = { "IIR1", "TEMT1", "TEMT2" };
  for (char C : Bytes) {
    Out.push_back (std::string ("1:") + C);
    Out.push_back (std::string ("2:") + C);
  }

  return Out;
}

void
Append (std::vector<std::string> &To, const std::vector<std::string> &More)
{
  To.insert (To.end (), More.begin (), More.end ());
}

UINTN
Write (const std::string &Text)
{
  return SerialPortWrite ((UINT8 *)Text.data (), Text.size ());
}

UINTN
Flush ()
{
  UINT8 Unused = 0;
  return SerialPortWrite (&Unused, 0);
}

std::string
Message (size_t Length, char First = 'A')
{
  std::string Text;
  for (size_t I = 0; I < Length; I++) {
    Text.push_back ((char)(First + I % 26));
  }

  return Text;
}

class DualUart : public testing::Test {
protected:
  // The library's COM2 feed as a freshly loaded image has it.
  void SetUp () override { ResetDualUartSerialPortLib (); }

  void SetCmosBaud (UINT8 Byte) { B.Rtc.Bytes[0x6F] = Byte; }

  void SetProbe (UINT8 Value) { B.Pci.Set8 (SerialBoard::kHostBridge, 0xFC, Value); }

  // Initialise and start a clean trace.
  void Initialize ()
  {
    ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
    B.Board.ClearLog ();
    B.Pci.Accesses.clear ();
  }

  void DrainBoth ()
  {
    B.Com1.Drain ();
    B.Com2.Drain ();
  }

  void ExpectNothingLostOrGarbled ()
  {
    for (const Uart16550 *U : { &B.Com1, &B.Com2 }) {
      EXPECT_TRUE (U->Lost.empty ()) << "UART " << std::hex << U->Base ();
      EXPECT_TRUE (U->Discarded.empty ()) << "UART " << std::hex << U->Base ();
      for (const Uart16550::WireByte &W : U->Wire) {
        EXPECT_FALSE (W.Garbled) << "UART " << std::hex << U->Base ();
      }
    }
  }

  SerialBoard B;
};

// --- Initialisation ----------------------------------------------------

// Accesses initialisation makes on a UART in its reset state (LCR 0, divisor
// 12) that it then programs with Divisor.
std::vector<Access>
ProgrammingFromReset (UINT16 Base, UINT16 Divisor)
{
  // One row per step of the programming sequence.
  // clang-format off
  return {
    IoR (Base + 3, 0x00),                                            // already-set-up test
    IoR (Base + 3, 0x00), IoW (Base + 3, 0x80),                      // divisor read, DLAB on
    IoR (Base + 1, 0x00), IoR (Base + 0, 0x0C),
    IoR (Base + 3, 0x80), IoW (Base + 3, 0x00),                      // DLAB off
    IoR (Base + 5, 0x60),                                            // transmitter empty
    IoW (Base + 3, 0x80), IoW (Base + 1, (UINT8)(Divisor >> 8)), IoW (Base + 0, (UINT8)Divisor),
    IoW (Base + 3, 0x03), IoW (Base + 2, 0x00), IoW (Base + 2, 0x01), IoW (Base + 4, 0x00),
  };
  // clang-format on
}

struct BaudCase {
  UINT8  CmosByte;
  UINT16 Divisor;
};

void
PrintTo (const BaudCase &C, std::ostream *Os)
{
  *Os << "CMOS 0x" << std::hex << (unsigned)C.CmosByte << ", divisor " << std::dec << C.Divisor;
}


class BaudSelection : public DualUart, public testing::WithParamInterface<BaudCase> {};

TEST_P (BaudSelection, ProgramsBothUartsAfterTheHookWithTheDivisorOfCmosBits2To1)
{
  SetCmosBaud (GetParam ().CmosByte);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (B.Board.IoTraffic (kCom1, kCom1 + 7), ProgrammingFromReset (kCom1, GetParam ().Divisor));
  EXPECT_EQ (B.Board.IoTraffic (kCom2, kCom2 + 7), ProgrammingFromReset (kCom2, GetParam ().Divisor));
  EXPECT_EQ (B.Rtc.DataReads, 1u);

  // Order: hook, then the CMOS byte (read with interrupts off), then COM1
  // completely, then COM2.
  const std::vector<Access> &Log     = B.Board.Log;
  auto                       IndexOf = [&] (auto Matches, bool Last) {
    std::optional<size_t> Found;
    for (size_t I = 0; I < Log.size (); I++) {
      if (Matches (Log[I]) && (Last || !Found)) {
        Found = I;
      }
    }

    return Found.value_or (SIZE_MAX);
  };
  auto IsPort = [] (UINT64 First, UINT64 Last) {
    return [=] (const Access &A) {
      return A.Width != 0 && A.Kind <= Op::IoWrite && A.Address >= First && A.Address <= Last;
    };
  };
  size_t CmosIndexWrite = IndexOf ([] (const Access &A) { return A == IoW (0x70, 0x6F); }, false);
  ASSERT_NE (CmosIndexWrite, SIZE_MAX);
  EXPECT_LT (IndexOf (IsPort (0x4E, 0x4F), true), CmosIndexWrite);
  EXPECT_EQ (Log[CmosIndexWrite - 1].Kind, Op::InterruptsOff);
  EXPECT_EQ (Log[CmosIndexWrite + 1], IoR (0x71, GetParam ().CmosByte));
  EXPECT_EQ (Log[CmosIndexWrite + 2].Kind, Op::InterruptsOn);
  EXPECT_LT (CmosIndexWrite, IndexOf (IsPort (kCom1, kCom1 + 7), false));
  EXPECT_LT (IndexOf (IsPort (kCom1, kCom1 + 7), true), IndexOf (IsPort (kCom2, kCom2 + 7), false));

  for (const Uart16550 *U : { &B.Com1, &B.Com2 }) {
    EXPECT_EQ (U->Divisor (), GetParam ().Divisor);
    EXPECT_EQ (U->Lcr (), 0x03);
    EXPECT_TRUE (U->FifosEnabled ());
    EXPECT_EQ (U->Mcr (), 0x00);
  }
}

INSTANTIATE_TEST_SUITE_P (Table, BaudSelection,
                          testing::Values (BaudCase { 0x00, 1 },   // 115200
                                           BaudCase { 0x02, 2 },   // 57600
                                           BaudCase { 0x04, 6 },   // 19200
                                           BaudCase { 0x06, 12 },  // 9600
                                           BaudCase { 0x0C, 6 },   // only bits 2:1 count: 19200
                                           BaudCase { 0x01, 1 },   // 115200
                                           BaudCase { 0xF9, 1 }, BaudCase { 0xFF, 12 }));

// Which UARTs initialisation programs, from how earlier firmware left them.
struct SetUpCase {
  const char         *Name;
  Uart16550::Settings Com1, Com2;
  bool                Com1Programmed, Com2Programmed;
};

void
PrintTo (const SetUpCase &C, std::ostream *Os)
{
  *Os << C.Name;
}


class AlreadySetUp : public DualUart, public testing::WithParamInterface<SetUpCase> {};

TEST_P (AlreadySetUp, AUartAtTheWantedLineAndDivisorOnlyGetsTheDlabToggle)
{
  const SetUpCase &C = GetParam ();
  SetCmosBaud (0x00);  // divisor 1
  B.Com1.Preset (C.Com1);
  B.Com2.Preset (C.Com2);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);

  struct {
    UINT16                     Base;
    const Uart16550           &Model;
    const Uart16550::Settings &Before;
    bool                       Programmed;
  } Uarts[] = {
    { kCom1, B.Com1, C.Com1, C.Com1Programmed },
    { kCom2, B.Com2, C.Com2, C.Com2Programmed },
  };
  for (const auto &U : Uarts) {
    SCOPED_TRACE (U.Base);
    std::vector<Access> Writes  = UartWrites (B.Board, U.Base);
    std::vector<Access> Toggle  = { IoW (U.Base + 3, U.Before.Lcr | 0x80), IoW (U.Base + 3, U.Before.Lcr & 0x7F) };
    std::vector<Access> Program = {
      IoW (U.Base + 3, 0x80), IoW (U.Base + 1, 0x00), IoW (U.Base + 0, 0x01), IoW (U.Base + 3, 0x03),
      IoW (U.Base + 2, 0x00), IoW (U.Base + 2, 0x01), IoW (U.Base + 4, 0x00),
    };
    std::vector<Access> Expected = Toggle;
    if (U.Programmed) {
      Expected.insert (Expected.end (), Program.begin (), Program.end ());
    }

    EXPECT_EQ (Writes, Expected);
    if (!U.Programmed) {
      // FIFO and modem control stay as they were.
      EXPECT_EQ (U.Model.FifosEnabled (), U.Before.FifosEnabled);
      EXPECT_EQ (U.Model.Mcr (), U.Before.Mcr);
      EXPECT_EQ (U.Model.FcrWrites, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P (
  Table, AlreadySetUp,
  testing::Values (SetUpCase { "Both", Configured (1), Configured (1), false, false },
                   SetUpCase { "Com1Only", Configured (1), Uart16550::Settings {}, false, true },
                   SetUpCase { "Com2Only", Uart16550::Settings {}, Configured (1), true, false },
                   SetUpCase { "Com1WrongDivisor", Configured (12), Configured (1), true, false },
                   SetUpCase { "Com1TwoStopBits", Configured (1, true, 0x07), Configured (1), true, false },
                   SetUpCase { "Com2ParityOn", Configured (1), Configured (1, true, 0x0B), false, true },
                   // Break (bit 6) is not a line setting; FIFOs are not part of the test.
                   SetUpCase { "Com1BreakAndFifosOff", Configured (1, false, 0x43), Configured (1), false, false }),
  [] (const testing::TestParamInfo<SetUpCase> &Info) { return std::string (Info.param.Name); });

TEST_F (DualUart, ASecondInitializeFindsBothUartsSetUp)
{
  SetCmosBaud (0x04);
  ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  B.Board.ClearLog ();

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);

  std::vector<Access> Expected = { IoW (kCom1 + 3, 0x83), IoW (kCom1 + 3, 0x03) };
  EXPECT_EQ (UartWrites (B.Board, kCom1), Expected);
  Expected = { IoW (kCom2 + 3, 0x83), IoW (kCom2 + 3, 0x03) };
  EXPECT_EQ (UartWrites (B.Board, kCom2), Expected);
}

TEST_F (DualUart, ReprogrammingWaitsUntilWhatIsGoingOutHasLeft)
{
  // Earlier firmware ran at 9600 and left its last line in COM1's FIFO.
  B.Com1.Preset (Configured (12));
  for (char C : std::string ("boot log\n")) {
    B.Com1.Transmit ((UINT8)C);
  }

  SetCmosBaud (0x00);

  ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  DrainBoth ();

  EXPECT_EQ (B.Com1.Divisor (), 1);
  EXPECT_EQ (B.Com1.WireText (), "boot log\n");
  ExpectNothingLostOrGarbled ();
}

// --- Writing -------------------------------------------------------------

TEST_F (DualUart, ANullBufferTouchesNoRegisterAndNotTheProbeByte)
{
  Initialize ();

  EXPECT_EQ (SerialPortWrite (nullptr, 5), 0u);
  EXPECT_EQ (SerialPortWrite (nullptr, 0), 0u);

  EXPECT_TRUE (B.Board.Log.empty ());
  EXPECT_TRUE (B.Pci.Accesses.empty ());
}

// From reset, or with both UARTs found set up (FIFOs on) by earlier firmware.
class FortyBytes : public DualUart, public testing::WithParamInterface<bool> {};

TEST_P (FortyBytes, GoOutInBurstsOf16And16And8EachAfterBothTransmittersEmptied)
{
  if (GetParam ()) {
    B.Com1.Preset (Configured (1));
    B.Com2.Preset (Configured (1));
  }

  Initialize ();
  std::string Text = Message (40);

  EXPECT_EQ (Write (Text), 40u);

  std::vector<std::string> Expected;
  Append (Expected, Burst (Text.substr (0, 16)));
  Append (Expected, Burst (Text.substr (16, 16)));
  Append (Expected, Burst (Text.substr (32, 8)));
  EXPECT_EQ (Words (B.Board), Expected);

  // The probe byte was read once, through the PCI library.
  ASSERT_EQ (B.Pci.Accesses.size (), 1u);
  EXPECT_EQ (B.Pci.Accesses[0].Target, SerialBoard::kHostBridge);
  EXPECT_EQ (B.Pci.Accesses[0].Register, 0xFC);
  EXPECT_EQ (B.Pci.Accesses[0].Width, 1);

  // It returns once the last byte is queued, not when it has gone out.
  EXPECT_EQ (B.Board.Log.back (), IoW (kCom2, Text.back ()));
  EXPECT_FALSE (B.Com1.Idle ());

  DrainBoth ();
  EXPECT_EQ (B.Com1.WireText (), Text);
  EXPECT_EQ (B.Com2.WireText (), Text);
  ExpectNothingLostOrGarbled ();
}

INSTANTIATE_TEST_SUITE_P (UartState, FortyBytes, testing::Bool (), [] (const testing::TestParamInfo<bool> &Info) {
  return Info.param ? "FoundSetUp" : "FromReset";
});

struct FlushCase {
  const char *Name;
  UINT16      Com1Divisor, Com2Divisor;
  UINT8       Probe;
};

void
PrintTo (const FlushCase &C, std::ostream *Os)
{
  *Os << C.Name;
}


class FlushRequest : public DualUart, public testing::WithParamInterface<FlushCase> {};

TEST_P (FlushRequest, WaitsUntilBothUartsHaveDrained)
{
  const FlushCase &C = GetParam ();
  B.Com1.Preset (Configured (C.Com1Divisor));
  B.Com2.Preset (Configured (C.Com2Divisor));
  SetProbe (C.Probe);
  std::string Text = Message (40);
  ASSERT_EQ (Write (Text), 40u);
  B.Board.ClearLog ();

  EXPECT_EQ (Flush (), 0u);

  EXPECT_TRUE (B.Com1.Idle ());
  EXPECT_TRUE (B.Com2.Idle ());
  EXPECT_EQ (B.Com1.WireText (), Text);
  EXPECT_EQ (B.Com2.WireText (), Text);
  // Only waits: no FIFO test, no reset, no byte.
  std::vector<std::string> Expected = { "TEMT1", "TEMT2" };
  EXPECT_EQ (Words (B.Board), Expected);
}

INSTANTIATE_TEST_SUITE_P (Table, FlushRequest,
                          testing::Values (FlushCase { "Com1Slower", 12, 1, 0 }, FlushCase { "Com2Slower", 1, 12, 0 },
                                           FlushCase { "StrictMode", 1, 12, 4 }),
                          [] (const testing::TestParamInfo<FlushCase> &Info) { return std::string (Info.param.Name); });

// The FIFO test of each burst, by probe byte and what COM1's IIR shows.
struct FifoTestCase {
  const char *Name;
  UINT8       Probe;
  UINT8       Iir;  // forced IIR value
  bool        Sends;
};

void
PrintTo (const FifoTestCase &C, std::ostream *Os)
{
  *Os << C.Name;
}


class FifoTest : public DualUart, public testing::WithParamInterface<FifoTestCase> {};

TEST_P (FifoTest, DecidesWhetherTheWriteGoesOut)
{
  const FifoTestCase &C = GetParam ();
  Initialize ();
  SetProbe (C.Probe);
  B.Com1.ReadOverride = [&] (UINT8 Offset, UINT8 Value) { return Offset == Ns16550::Iir::Offset ? C.Iir : Value; };
  std::string Text    = "0123456789";

  EXPECT_EQ (Write (Text), C.Sends ? Text.size () : 0u);

  std::vector<std::string> Expected;
  if (C.Probe == 4) {
    // Strict: COM1 drains, then its FIFOs are reset before the FIFO test.
    Expected = { "TEMT1", "FCR1=07" };
  }

  if (C.Sends) {
    Append (Expected, Burst (Text));
  } else {
    Expected.push_back ("IIR1");
  }

  EXPECT_EQ (Words (B.Board), Expected);
  DrainBoth ();
  EXPECT_EQ (B.Com1.WireText (), C.Sends ? Text : "");
  EXPECT_EQ (B.Com2.WireText (), C.Sends ? Text : "");
}

INSTANTIATE_TEST_SUITE_P (
  Table, FifoTest,
  testing::Values (FifoTestCase { "FifosOn", 0, 0xC1, true }, FifoTestCase { "NoFifos", 0, 0x01, false },
                   FifoTestCase { "OneFifoBitIsEnough", 0, 0x81, true },
                   FifoTestCase { "StrictFifosOn", 4, 0xC1, true }, FifoTestCase { "StrictOneFifoBit", 4, 0x81, false },
                   FifoTestCase { "StrictNoFifos", 4, 0x01, false }, FifoTestCase { "ProbeNotFour", 5, 0x81, true }),
  [] (const testing::TestParamInfo<FifoTestCase> &Info) { return std::string (Info.param.Name); });

TEST_F (DualUart, Com1SetUpWithItsFifosOffMutesTheConsoleUntilStrictModeTurnsThemOn)
{
  SetCmosBaud (0x00);
  B.Com1.Preset (Configured (1, false));
  ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  ASSERT_FALSE (B.Com1.FifosEnabled ());  // not reprogrammed
  B.Board.ClearLog ();

  EXPECT_EQ (Write ("first"), 0u);
  EXPECT_EQ (Write ("second"), 0u);
  std::vector<std::string> Expected = { "IIR1", "IIR1" };
  EXPECT_EQ (Words (B.Board), Expected);

  // With the probe byte at 4 the write's own FIFO reset turns them on first.
  SetProbe (4);
  B.Board.ClearLog ();
  EXPECT_EQ (Write ("third"), 5u);
  EXPECT_EQ (Words (B.Board)[1], "FCR1=07");
  EXPECT_TRUE (B.Com1.FifosEnabled ());

  DrainBoth ();
  EXPECT_EQ (B.Com1.WireText (), "third");
  EXPECT_EQ (B.Com2.WireText (), "third");
}

TEST_F (DualUart, AFifoTestFailingMidMessageCountsTheBytesAlreadySent)
{
  Initialize ();
  // Something switches COM1's FIFOs off after the first burst's test.
  unsigned IirReads   = 0;
  B.Com1.ReadOverride = [&] (UINT8 Offset, UINT8 Value) -> UINT8 {
    if (Offset == Ns16550::Iir::Offset) {
      return ++IirReads == 1 ? Value : 0x01;
    }

    return Value;
  };
  std::string Text = Message (40);

  EXPECT_EQ (Write (Text), 16u);

  DrainBoth ();
  EXPECT_EQ (B.Com1.WireText (), Text.substr (0, 16));
  EXPECT_EQ (B.Com2.WireText (), Text.substr (0, 16));
}

TEST_F (DualUart, StrictModeKeepsWhatAnEarlierWriteLeftQueuedInCom1)
{
  SetProbe (4);
  Initialize ();
  std::string First = Message (40);
  ASSERT_EQ (Write (First), 40u);
  ASSERT_GT (B.Com1.Queued (), 0u);  // the last burst is still in the FIFO
  B.Board.ClearLog ();

  EXPECT_EQ (Write ("next\n"), 5u);

  std::vector<std::string> Expected = { "TEMT1", "FCR1=07" };
  Append (Expected, Burst ("next\n"));
  EXPECT_EQ (Words (B.Board), Expected);
  DrainBoth ();
  EXPECT_EQ (B.Com1.WireText (), First + "next\n");
  EXPECT_EQ (B.Com2.WireText (), First + "next\n");
  ExpectNothingLostOrGarbled ();
}

// Back-to-back messages of every length class at each baud rate, plain and
// strict: every byte reaches both wires, in order, none dropped.
class NoLoss : public DualUart, public testing::WithParamInterface<std::tuple<UINT8, UINT8>> {};

TEST_P (NoLoss, EveryByteReachesBothWiresInOrder)
{
  auto [CmosByte, Probe] = GetParam ();
  SetCmosBaud (CmosByte);
  SetProbe (Probe);
  Initialize ();

  std::string Sent;
  for (size_t Length : { 255, 1, 15, 16, 17, 40, 33 }) {
    std::string Text = Message (Length, (char)('A' + Length % 7));
    ASSERT_EQ (Write (Text), Length);
    Sent += Text;
  }

  EXPECT_EQ (Flush (), 0u);

  EXPECT_EQ (B.Com1.WireText (), Sent);
  EXPECT_EQ (B.Com2.WireText (), Sent);
  ExpectNothingLostOrGarbled ();
  // Sent at the selected rate.
  constexpr UINT16 kDivisors[] = { 1, 2, 6, 12 };
  UINT16           Divisor     = kDivisors[(CmosByte & 0x06) >> 1];
  EXPECT_EQ (B.Com1.Divisor (), Divisor);
  EXPECT_EQ (B.Com2.Divisor (), Divisor);
}

std::string
NoLossName (const testing::TestParamInfo<std::tuple<UINT8, UINT8>> &Info)
{
  static const char *const kRates[] = { "115200", "57600", "19200", "9600" };
  return std::string ("Baud") + kRates[std::get<0> (Info.param) >> 1] + (std::get<1> (Info.param) == 4 ? "Strict" : "");
}

INSTANTIATE_TEST_SUITE_P (Table, NoLoss,
                          testing::Combine (testing::Values<UINT8> (0x00, 0x02, 0x04, 0x06),
                                            testing::Values<UINT8> (0, 4)),
                          NoLossName);
// --- COM2 left with its FIFOs off ---------------------------------------

// Firmware set COM2 up at the wanted line and divisor but with its FIFOs
// off. Initialisation keeps it so, and COM2's one-byte holding register then
// takes each byte only once THRE is back; COM1 is fed exactly as ever.
struct Com2WithoutFifosCase {
  const char *Name;
  bool        Initialised;  // or written to as earlier firmware left it
  UINT8       Probe;
};

void
PrintTo (const Com2WithoutFifosCase &C, std::ostream *Os)
{
  *Os << C.Name;
}


class Com2WithoutFifos : public DualUart, public testing::WithParamInterface<Com2WithoutFifosCase> {};

TEST_P (Com2WithoutFifos, EveryByteReachesBothWiresWithCom2LeftAsItWas)
{
  const Com2WithoutFifosCase &C = GetParam ();
  SetCmosBaud (0x00);
  SetProbe (C.Probe);
  B.Com1.Preset (Configured (1));
  B.Com2.Preset (Configured (1, false));
  if (C.Initialised) {
    Initialize ();
  }

  std::vector<std::string> Messages = { Message (40), "tail\n", Message (255, 'a') };
  std::string              Sent;
  std::vector<Access>      Com1Expected;
  for (const std::string &Text : Messages) {
    EXPECT_EQ (Write (Text), Text.size ());
    Sent += Text;
    if (C.Probe == 4) {
      Com1Expected.push_back (IoW (kCom1 + Ns16550::Fcr::Offset, 0x07));
    }

    for (char Byte : Text) {
      Com1Expected.push_back (IoW (kCom1 + Ns16550::Thr::Offset, (UINT8)Byte));
    }
  }

  EXPECT_EQ (Flush (), 0u);

  EXPECT_EQ (B.Com1.WireText (), Sent);
  EXPECT_EQ (B.Com2.WireText (), Sent);
  ExpectNothingLostOrGarbled ();
  EXPECT_FALSE (B.Com2.FifosEnabled ());
  EXPECT_EQ (B.Com2.Mcr (), 0x0B);
  EXPECT_EQ (B.Com2.FcrWrites, 0u);
  EXPECT_EQ (UartWrites (B.Board, kCom1), Com1Expected);
}

INSTANTIATE_TEST_SUITE_P (Table, Com2WithoutFifos,
                          testing::Values (Com2WithoutFifosCase { "SetUp", true, 0 },
                                           Com2WithoutFifosCase { "SetUpStrict", true, 4 },
                                           Com2WithoutFifosCase { "BeforeInitialisation", false, 0 }),
                          [] (const testing::TestParamInfo<Com2WithoutFifosCase> &Info) {
                            return std::string (Info.param.Name);
                          });
}  // namespace
