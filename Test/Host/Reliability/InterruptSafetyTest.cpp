// An interrupt handler that uses PCI configuration mechanism 1 and the CMOS
// index/data pair itself, fired between any two bus accesses of the whole
// start-up (_ModuleEntryPoint on the serial board, HII provider present) and
// of the serial writes that follow.
//
// The handler reads a known PCI register (host bridge, register 0) and a
// known CMOS byte (0x32) through the same ports as the driver, saving and
// restoring nothing, and checks what it reads. Like a real interrupt, it is
// taken only while the interrupt flag is set; one raised while the flag is
// clear is held pending until the flag is set again.
//
// With the interrupt at every position the driver must end exactly as an
// undisturbed run does (level, UART programming, bytes on both wires, write
// results, LPC and sideband writes, Super I/O set-up), the handler must
// always read the right values, and 0xCF8 must finally hold the address the
// handler left there (the driver puts back what it found).
//
// The guards are real: the same runs with an interrupt that ignores the flag
// (as an NMI would), which is what an unguarded pair would meet, disturb the
// driver at every position between the halves of one of its pairs.
#include <gtest/gtest.h>

#include <Library/SerialPortLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>

#include "DebugPrintLevelLibInternal.h"
#include "Quorlane.h"
#include <ExpectedGuids.h>
#include "QuorlaneModuleReset.h"
#include "Fake/FakeBootServices.h"
#include "Sim/SerialBoard.h"

#include <optional>
#include <string>
#include <vector>

namespace {
using namespace Sim;

const EFI_GUID kSourceGuid = EXPECTED_HII_SOURCE_GUID;

// What the handler reads, and where.
constexpr UINT32 kHandlerPciAddress = 0x80000000u;  // bus 0, device 0, function 0, register 0
constexpr UINT32 kHostBridgeId      = 0x12348086u;
constexpr UINT8  kHandlerCmosIndex  = 0x32;
constexpr UINT8  kHandlerCmosValue  = 0x20;

struct UartOutcome {
  UINT8       Lcr;
  UINT16      Divisor;
  bool        FifosEnabled;
  UINT8       Mcr;
  UINT8       LastFcr;
  unsigned    FcrWrites;
  std::string Wire;
  size_t      Garbled;
  size_t      Lost;
  size_t      Discarded;

  bool operator== (const UartOutcome &) const = default;
};

// Everything the driver leaves behind that an interrupt could change.
struct Outcome {
  EFI_STATUS                                EntryStatus;
  UINT32                                    Level;
  BOOLEAN                                   Settled;
  UartOutcome                               Com1;
  UartOutcome                               Com2;
  std::vector<UINTN>                        WriteResults;
  std::vector<PciConfigSpace::ConfigAccess> PciWrites;
  std::vector<Access>                       MmioWrites;
  UINT32                                    Sideband[2];
  UINT16                                    SioBase[2];
  UINT8                                     SioIrq[2];
  UINT8                                     SioActive[2];

  bool operator== (const Outcome &) const = default;
};

enum class Firing {
  Never,
  AtPosition,
  AtEveryPosition
};

struct BootRun {
  Outcome               Result;
  std::vector<Access>   DriverAccesses;     // in order, one per position
  std::vector<bool>     InterruptsOnAfter;  // the flag as the driver left it after each
  unsigned              Fired         = 0;
  unsigned              HandlerFaults = 0;
  UINT32                FinalCf8      = 0;
  std::optional<UINT32> Cf8LeftByHandler;
};

UartOutcome
Snapshot (Uart16550 &U)
{
  U.Drain ();
  size_t Garbled = 0;
  for (const Uart16550::WireByte &W : U.Wire) {
    Garbled += W.Garbled ? 1 : 0;
  }

  return { U.Lcr (),    U.Divisor (),  U.FifosEnabled (), U.Mcr (),       U.LastFcr (),
           U.FcrWrites, U.WireText (), Garbled,           U.Lost.size (), U.Discarded.size () };
}

//
// One boot and three serial writes. Position is the index of the driver's
// bus access after which the interrupt is raised; HonourFlag false plays an
// interrupt that the interrupt flag does not hold off.
//
BootRun
BootAndWrite (Firing When, size_t Position = 0, bool HonourFlag = true)
{
  ResetQuorlaneModule ();

  SerialBoard        B;
  Fake::BootServices Bs;
  // Slow polling: a transmitter wait costs a few accesses per byte, which
  // keeps the number of positions small without changing what is polled.
  B.Board.AccessCostNs           = 100'000;
  B.Rtc.Bytes[0x7A]              = 0x46;  // level 0x80000046
  B.Rtc.Bytes[0x7D]              = 0x80;
  B.Rtc.Bytes[0x6F]              = 0x04;  // 19200 baud: both UARTs get reprogrammed
  B.Rtc.Bytes[kHandlerCmosIndex] = kHandlerCmosValue;
  B.Pci.Set32 (SerialBoard::kHostBridge, 0x00, kHostBridgeId);
  B.Pci.Set8 (SerialBoard::kHostBridge, 0xFC, 4);  // strict FIFO mode: a probe read per write
  B.Sideband.Set (0, 0xFFFF0000);
  B.Sideband.Set (4, 0x000000F0);
  B.Pci.Address = 0x8000F800;  // as earlier firmware left it

  EFI_HANDLE Image        = Bs.CreateImageHandle ();
  EFI_HANDLE Provider     = nullptr;
  int        HiiInterface = 0;
  EXPECT_EQ (Bs.Install (&Provider, kSourceGuid, &HiiInterface), EFI_SUCCESS);

  BootRun R;
  bool    Pending = false;
  auto    Handler = [&] () {
    R.Fired++;
    B.Board.IoWrite (PciConfig::AddressPort, 4, kHandlerPciAddress);
    R.HandlerFaults += B.Board.IoRead (PciConfig::DataPort, 4) != kHostBridgeId ? 1 : 0;
    R.Cf8LeftByHandler = kHandlerPciAddress;
    B.Board.IoWrite (RtcCmos::IndexPort, 1, kHandlerCmosIndex);
    R.HandlerFaults += B.Board.IoRead (RtcCmos::DataPort, 1) != kHandlerCmosValue ? 1 : 0;
  };

  B.Board.AfterAccess = [&] (const Access &A) {
    size_t Index = R.DriverAccesses.size ();
    R.DriverAccesses.push_back (A);
    R.InterruptsOnAfter.push_back (B.Board.InterruptsEnabled ());
    if ((When == Firing::AtPosition && Index == Position) || When == Firing::AtEveryPosition) {
      Pending = true;
    }

    if (Pending && (B.Board.InterruptsEnabled () || !HonourFlag)) {
      Pending = false;
      Handler ();
    }
  };

  R.Result.EntryStatus = _ModuleEntryPoint (Image, Bs.SystemTable ());
  R.Result.Level       = mDebugPrintErrorLevel;
  R.Result.Settled     = mErrorLevelSettled;

  static const char kShort[] = "Hello, COM\r\n";
  static const char kLong[]  = "0123456789abcdefghijklmnopqrstuvwxyz!?\r\n";
  R.Result.WriteResults.push_back (SerialPortWrite ((UINT8 *)kShort, sizeof (kShort) - 1));
  R.Result.WriteResults.push_back (SerialPortWrite ((UINT8 *)kLong, sizeof (kLong) - 1));
  R.Result.WriteResults.push_back (SerialPortWrite ((UINT8 *)kShort, 0));
  B.Board.AfterAccess = nullptr;

  R.Result.Com1        = Snapshot (B.Com1);
  R.Result.Com2        = Snapshot (B.Com2);
  R.Result.PciWrites   = B.Pci.Writes ();
  R.Result.MmioWrites  = B.Board.OfKind (Op::MmioWrite);
  R.Result.Sideband[0] = (UINT32)B.Sideband.Get (0);
  R.Result.Sideband[1] = (UINT32)B.Sideband.Get (4);
  for (unsigned Device = 0; Device < 2; Device++) {
    UINT8 Ld                   = (UINT8)(3 - Device);
    R.Result.SioBase[Device]   = B.Sio.IoBase (Ld);
    R.Result.SioIrq[Device]    = B.Sio.Register (Ld, SioConfig::InterruptSelect);
    R.Result.SioActive[Device] = B.Sio.Register (Ld, SioConfig::Activate);
  }

  R.FinalCf8 = B.Pci.Address;
  return R;
}

// The positions inside one of the driver's pairs: after its 0xCF8 address
// write with the data access next, after its CMOS index write with the data
// read next, and after its read of 0xCF8 that saves the address to put back.
bool
IsPciData (const Access &A)
{
  return A.Address >= PciConfig::DataPort && A.Address < PciConfig::DataPort + 4;
}

std::vector<size_t>
InsidePairs (const BootRun &R)
{
  std::vector<size_t> Positions;
  for (size_t Index = 0; Index + 1 < R.DriverAccesses.size (); Index++) {
    const Access &A          = R.DriverAccesses[Index];
    const Access &Next       = R.DriverAccesses[Index + 1];
    bool          PciAddress = A.Kind == Op::IoWrite && A.Address == PciConfig::AddressPort && IsPciData (Next);
    bool          PciSave    = A.Kind == Op::IoRead && A.Address == PciConfig::AddressPort;
    bool CmosIndex = A.Kind == Op::IoWrite && A.Address == RtcCmos::IndexPort && Next.Address == RtcCmos::DataPort;
    if (PciAddress || PciSave || CmosIndex) {
      Positions.push_back (Index);
    }
  }

  return Positions;
}

class InterruptSafety : public testing::Test {
protected:
  static void SetUpTestSuite () { sUndisturbed = new BootRun (BootAndWrite (Firing::Never)); }

  static void TearDownTestSuite ()
  {
    delete sUndisturbed;
    sUndisturbed = nullptr;
  }

  static BootRun *sUndisturbed;
};

BootRun *InterruptSafety::sUndisturbed = nullptr;

TEST_F (InterruptSafety, UndisturbedRunDoesWhatTheComparisonsRelyOn)
{
  const Outcome &O = sUndisturbed->Result;
  EXPECT_EQ (O.EntryStatus, EFI_SUCCESS);
  EXPECT_EQ (O.Level, 0x80000046u);
  EXPECT_EQ (O.Com1.Divisor, 6);
  EXPECT_EQ (O.Com1.Wire, "Hello, COM\r\n0123456789abcdefghijklmnopqrstuvwxyz!?\r\n");
  EXPECT_EQ (O.Com2.Wire, O.Com1.Wire);
  EXPECT_EQ (O.WriteResults, (std::vector<UINTN> { 12, 40, 0 }));
  ASSERT_EQ (O.MmioWrites.size (), 2u);
  EXPECT_EQ (O.Sideband[0], 0xFFFF1010u);
  EXPECT_EQ (O.SioBase[0], 0x3F8);
  // Guarded pairs of every kind the handler could cut into: four level and
  // one baud CMOS read; the sideband base read, the LPC write and one probe
  // read per write, each with its save of 0xCF8.
  EXPECT_EQ (InsidePairs (*sUndisturbed).size (), 4u + 1u + 2u * (2u + 3u));
  EXPECT_EQ (sUndisturbed->FinalCf8, 0x8000F800u);
}

TEST_F (InterruptSafety, AnInterruptAtAnyPositionLeavesTheDriverAndTheHandlerUndisturbed)
{
  const BootRun &Base           = *sUndisturbed;
  size_t         LastWithFlagOn = 0;
  for (size_t Index = 0; Index < Base.InterruptsOnAfter.size (); Index++) {
    LastWithFlagOn = Base.InterruptsOnAfter[Index] ? Index : LastWithFlagOn;
  }

  ASSERT_GT (Base.DriverAccesses.size (), 100u);
  for (size_t Position = 0; Position < Base.DriverAccesses.size (); Position++) {
    SCOPED_TRACE (testing::Message () << "interrupt after access " << Position << ": "
                                      << ToString (Base.DriverAccesses[Position]));
    BootRun R = BootAndWrite (Firing::AtPosition, Position);
    ASSERT_EQ (R.Fired, Position <= LastWithFlagOn ? 1u : 0u);
    EXPECT_EQ (R.HandlerFaults, 0u);
    EXPECT_TRUE (R.Result == Base.Result);
    EXPECT_EQ (R.FinalCf8, R.Cf8LeftByHandler.value_or (0x8000F800u));
    if (HasFailure ()) {
      break;  // one position tells the story
    }
  }
}

TEST_F (InterruptSafety, AnInterruptAfterEveryAccessChangesNothing)
{
  BootRun R = BootAndWrite (Firing::AtEveryPosition);
  EXPECT_GT (R.Fired, 100u);
  EXPECT_EQ (R.HandlerFaults, 0u);
  EXPECT_TRUE (R.Result == sUndisturbed->Result);
  EXPECT_EQ (R.FinalCf8, kHandlerPciAddress);
}

//
// The counterfactual: an interrupt that the flag does not hold off meets the
// driver's pairs as they would be without their guards. Each position inside
// a pair must then show up in the comparisons above, so those comparisons do
// catch a missing guard.
//
TEST_F (InterruptSafety, WithoutTheGuardsEveryPositionInsideAPairIsCaught)
{
  std::vector<size_t> Positions = InsidePairs (*sUndisturbed);
  ASSERT_FALSE (Positions.empty ());
  for (size_t Position : Positions) {
    SCOPED_TRACE (testing::Message () << "interrupt after access " << Position << ": "
                                      << ToString (sUndisturbed->DriverAccesses[Position]));
    BootRun R         = BootAndWrite (Firing::AtPosition, Position, /*HonourFlag=*/false);
    bool    Disturbed = R.HandlerFaults != 0 || !(R.Result == sUndisturbed->Result) ||
                     R.FinalCf8 != R.Cf8LeftByHandler.value_or (0x8000F800u);
    EXPECT_TRUE (Disturbed);
  }
}

}  // namespace
