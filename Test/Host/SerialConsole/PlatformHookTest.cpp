// The platform hook: its exact traffic to the chipset and the Super I/O, the
// masked sideband copies, and which Super I/O states get the UART set-up.
#include <gtest/gtest.h>

#include <Library/PlatformHookLib.h>

#include "Sim/SerialBoard.h"

#include <ostream>
#include <vector>

namespace {
using namespace Sim;

// Bit 31 enables configuration access; the rest selects bus 0, device 31, function 0, register
// 0xD8. It differs from both addresses the hook selects, so a missing restore shows up.
constexpr UINT32 kPriorCf8    = 0x8000F8D8;  // what earlier code left in 0xCF8
constexpr UINT64 kDecodeCopy  = SerialBoard::kSidebandBase + 0xEF2770;
constexpr UINT64 kEnablesCopy = SerialBoard::kSidebandBase + 0xEF2774;

const Access kOff { Op::InterruptsOff, 0, 0, 0 };
const Access kOn { Op::InterruptsOn, 0, 0, 0 };

// 0x4E/0x4F traffic of the two activation probes, given what they read.
std::vector<Access>
ProbeTraffic (UINT8 Device3, UINT8 Device2)
{
  // Register 0x07 selects a logical device and 0x30 holds its activation byte. Device 2 is probed
  // whatever device 3 returned, so the hook always makes these eight accesses.
  return {
    IoW (0x4E, 0x07), IoW (0x4F, 0x03), IoW (0x4E, 0x30), IoR (0x4F, Device3),
    IoW (0x4E, 0x07), IoW (0x4F, 0x02), IoW (0x4E, 0x30), IoR (0x4F, Device2),
  };
}

// Device 3 gets base 0x3F8 and interrupt 4, device 2 gets 0x2F8 and interrupt 3. Each base is
// split, high byte in 0x60 and low byte in 0x61. Activation through 0x30 comes last, once the
// device's address and interrupt are in place.
const std::vector<Access> kSetupTableTraffic = {
  IoW (0x4E, 0x07), IoW (0x4F, 0x03), IoW (0x4E, 0x60), IoW (0x4F, 0x03), IoW (0x4E, 0x61),
  IoW (0x4F, 0xF8), IoW (0x4E, 0x70), IoW (0x4F, 0x04), IoW (0x4E, 0x30), IoW (0x4F, 0x01),
  IoW (0x4E, 0x07), IoW (0x4F, 0x02), IoW (0x4E, 0x60), IoW (0x4F, 0x02), IoW (0x4E, 0x61),
  IoW (0x4F, 0xF8), IoW (0x4E, 0x70), IoW (0x4F, 0x03), IoW (0x4E, 0x30), IoW (0x4F, 0x01),
};

class PlatformHook : public testing::Test {
protected:
  // The derived parameterised fixtures inherit this, so their tests also start with a known value
  // in 0xCF8.
  void SetUp () override { B.Pci.Address = kPriorCf8; }

  SerialBoard B;
};

TEST_F (PlatformHook, DecodesThenProbesTheSuperIoWithEachConfigPairGuarded)
{
  B.Sio.SetRegister (2, 0x30, 0x01);  // COM2's device already active
  // The decode word loses the bits in 0x367 and gains 0x1010: 0xA5A5A5A5 becomes 0xA5A5A480, then
  // 0xA5A5B490. The enables word loses bit 2 and gains 0x0B, so 0xFFFFFFF0 becomes 0xFFFFFFFB.
  B.Sideband.Set (0, 0xA5A5A5A5);
  B.Sideband.Set (4, 0xFFFFFFF0);

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);

  // 0xCF8 and 0xCFC form one shared address and data pair. Interrupts stay off from saving the old
  // address until it is restored, so a handler using the same pair cannot change the selection
  // midway. Comparing the whole log also rules out extra accesses.
  std::vector<Access> Expected = {
    // Sideband window base, attribute bits dropped.
    kOff,
    IoR (0xCF8, kPriorCf8, 4),
    IoW (0xCF8, 0x8000F910, 4),
    IoR (0xCFC, SerialBoard::kSidebandBase | SerialBoard::kSidebandBaseAttr, 4),
    IoW (0xCF8, kPriorCf8, 4),
    kOn,
    // Masked copies of the decode words.
    MmR (kDecodeCopy, 0xA5A5A5A5),
    MmW (kDecodeCopy, 0xA5A5B490),
    MmR (kEnablesCopy, 0xFFFFFFF0),
    MmW (kEnablesCopy, 0xFFFFFFFB),
    // LPC bridge decode: one write, never read.
    kOff,
    IoR (0xCF8, kPriorCf8, 4),
    IoW (0xCF8, 0x8000F880, 4),
    IoW (0xCFC, 0x340B1010, 4),
    IoW (0xCF8, kPriorCf8, 4),
    kOn,
  };
  // Device 2 reads 1, which is enough to skip the set-up table, so the log ends with the probe.
  std::vector<Access> Probe = ProbeTraffic (0x00, 0x01);
  Expected.insert (Expected.end (), Probe.begin (), Probe.end ());
  EXPECT_EQ (B.Board.Log, Expected);

  EXPECT_EQ (B.Pci.Get32 (SerialBoard::kLpcBridge, 0x80), 0x340B1010u);
  EXPECT_EQ (B.Pci.Address, kPriorCf8);
  EXPECT_EQ (B.Sio.Selected (), 2);  // left as the probe selected it
  EXPECT_TRUE (B.Board.InterruptsEnabled ());
}

TEST_F (PlatformHook, InterruptsThatWereOffStayOff)
{
  B.Board.SetInterrupts (false);
  B.Board.ClearLog ();

  PlatformHookSerialPortInitialize ();

  EXPECT_FALSE (B.Board.InterruptsEnabled ());
  // The hook must put back the interrupt state it found. Checking the log as well as the final
  // state catches a brief enable between the two guarded sections.
  EXPECT_TRUE (B.Board.OfKind (Op::InterruptsOn).empty ());
}

// The sideband registers keep every bit outside the decode masks.
struct SidebandCase {
  UINT32 DecodeBefore, EnablesBefore;
  UINT32 DecodeAfter, EnablesAfter;
};

void
PrintTo (const SidebandCase &C, std::ostream *Os)
{
  *Os << std::hex << "0x" << C.DecodeBefore << "/0x" << C.EnablesBefore;
}


class SidebandCopies : public PlatformHook, public testing::WithParamInterface<SidebandCase> {};

TEST_P (SidebandCopies, OnlyTheMaskedBitsChange)
{
  B.Sideband.Set (0, GetParam ().DecodeBefore);
  B.Sideband.Set (4, GetParam ().EnablesBefore);

  PlatformHookSerialPortInitialize ();

  EXPECT_EQ (B.Sideband.Get (0), GetParam ().DecodeAfter);
  EXPECT_EQ (B.Sideband.Get (4), GetParam ().EnablesAfter);
}

// All zeros shows which bits are forced on, all ones which are forced off. The last row sets just
// the bits the hook manages, and 0x1377 and 0x0F come out as 0x1010 and 0x0B.
INSTANTIATE_TEST_SUITE_P (Values, SidebandCopies,
                          testing::Values (SidebandCase { 0x00000000, 0x00000000, 0x00001010, 0x0000000B },
                                           SidebandCase { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFC98, 0xFFFFFFFB },
                                           SidebandCase { 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5818, 0x5A5A5A5B },
                                           SidebandCase { 0x00001377, 0x0000000F, 0x00001010, 0x0000000B }));

// Where the sideband copies go, by what the window base register reads.
struct WindowCase {
  // Also becomes the test name suffix, so it must be unique and use only characters GoogleTest
  // accepts in names.
  const char *Name;
  bool        FunctionPresent;
  UINT32      BaseRegister;
  UINT64      DecodeCopyAt;  // 0: both copies skipped
};

void
PrintTo (const WindowCase &C, std::ostream *Os)
{
  *Os << C.Name;
}


class SidebandWindow : public PlatformHook, public testing::WithParamInterface<WindowCase> {};

TEST_P (SidebandWindow, CopiesGoOnlyToAWindowThatExists)
{
  const WindowCase &C = GetParam ();
  if (C.FunctionPresent) {
    B.Pci.Set32 (SerialBoard::kSidebandFunction, 0x10, C.BaseRegister);
  } else {
    B.Pci.RemoveFunction (SerialBoard::kSidebandFunction);
  }

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);

  std::vector<UINT64> Touched;
  for (const Access &A : B.Board.Log) {
    if (A.Kind == Op::MmioRead || A.Kind == Op::MmioWrite) {
      Touched.push_back (A.Address);
    }
  }

  std::vector<UINT64> Expected;
  if (C.DecodeCopyAt != 0) {
    // Each copy is a read followed by a write of the same address, with the enables word four
    // bytes above the decode word.
    Expected = { C.DecodeCopyAt, C.DecodeCopyAt, C.DecodeCopyAt + 4, C.DecodeCopyAt + 4 };
  }

  EXPECT_EQ (Touched, Expected);
  // The rest of the hook runs either way.
  EXPECT_EQ (B.Pci.Get32 (SerialBoard::kLpcBridge, 0x80), 0x340B1010u);
  EXPECT_EQ (B.Sio.Register (3, 0x30), 0x01);
}

// The low attribute byte is not part of the address: 0xFE0000A4 gives 0xFE000000, and adding
// 0xEF2770 gives 0xFEEF2770. A base of 0xFF therefore counts as unassigned, and 0xFFFFFF04 is
// skipped although it is not all ones.
INSTANTIATE_TEST_SUITE_P (
  Values, SidebandWindow,
  testing::Values (WindowCase { "FunctionHidden", false, 0, 0 }, WindowCase { "AllOnes", true, 0xFFFFFFFF, 0 },
                   WindowCase { "Zero", true, 0x00000000, 0 }, WindowCase { "OnlyAttributeBits", true, 0x000000FF, 0 },
                   WindowCase { "Assigned", true, 0xFE0000A4, 0xFEEF2770 },
                   WindowCase { "HighAttributeBitsOnly", true, 0xFFFFFF04, 0 }),
  [] (const testing::TestParamInfo<WindowCase> &Info) { return std::string (Info.param.Name); });

// Which Super I/O states get the UART set-up table.
struct SioCase {
  const char *Name;
  bool        Answering;
  UINT8       Device3, Device2;  // activation bytes
  bool        TableWritten;
};

void
PrintTo (const SioCase &C, std::ostream *Os)
{
  *Os << C.Name;
}


class SuperIoSetup : public PlatformHook, public testing::WithParamInterface<SioCase> {};

TEST_P (SuperIoSetup, OnlyAnActivationByteOfOneCountsAsActive)
{
  const SioCase &C = GetParam ();
  B.Sio.Answering  = C.Answering;
  B.Sio.SetRegister (3, 0x30, C.Device3);
  B.Sio.SetRegister (2, 0x30, C.Device2);

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);

  // A chip that does not answer reads as 0xFF. That is not 1, so the hook takes both devices as
  // inactive and still writes the table.
  std::vector<Access> Expected = C.Answering ? ProbeTraffic (C.Device3, C.Device2) : ProbeTraffic (0xFF, 0xFF);
  if (C.TableWritten) {
    Expected.insert (Expected.end (), kSetupTableTraffic.begin (), kSetupTableTraffic.end ());
  }

  EXPECT_EQ (B.Board.IoTraffic (0x4E, 0x4F), Expected);
  // Without an answering chip the table writes reach no registers, so only the port traffic can be
  // checked.
  if (C.Answering && C.TableWritten) {
    EXPECT_EQ (B.Sio.IoBase (3), 0x3F8);
    EXPECT_EQ (B.Sio.Register (3, 0x70), 4);
    EXPECT_EQ (B.Sio.Register (3, 0x30), 1);
    EXPECT_EQ (B.Sio.IoBase (2), 0x2F8);
    EXPECT_EQ (B.Sio.Register (2, 0x70), 3);
    EXPECT_EQ (B.Sio.Register (2, 0x30), 1);
  }
}

// One active device is enough to suppress the table for both. The value 0x03 has bit 0 set yet
// counts as inactive, so the whole byte is compared, not just that bit.
INSTANTIATE_TEST_SUITE_P (Values, SuperIoSetup,
                          testing::Values (SioCase { "BothInactive", true, 0x00, 0x00, true },
                                           SioCase { "Device2Active", true, 0x00, 0x01, false },
                                           SioCase { "Device3Active", true, 0x01, 0x00, false },
                                           SioCase { "BothActive", true, 0x01, 0x01, false },
                                           SioCase { "Device3ReadsThree", true, 0x03, 0x00, true },
                                           SioCase { "Device2ReadsThree", true, 0x00, 0x03, true },
                                           SioCase { "NotAnswering", false, 0x00, 0x00, true }),
                          [] (const testing::TestParamInfo<SioCase> &Info) { return std::string (Info.param.Name); });

TEST_F (PlatformHook, ASecondRunRewritesTheDecodeAndLeavesTheSuperIoAlone)
{
  PlatformHookSerialPortInitialize ();
  B.Board.ClearLog ();
  // Configuration accesses are recorded apart from the board log, so both need clearing to leave
  // only the second run.
  B.Pci.Accesses.clear ();

  PlatformHookSerialPortInitialize ();

  // The first run's table activated both devices, so the probes now read 1 and no table follows.
  EXPECT_EQ (B.Board.IoTraffic (0x4E, 0x4F), ProbeTraffic (0x01, 0x01));
  std::vector<PciConfigSpace::ConfigAccess> Writes = B.Pci.Writes ();
  ASSERT_EQ (Writes.size (), 1u);
  EXPECT_EQ (Writes[0], (PciConfigSpace::ConfigAccess { true, SerialBoard::kLpcBridge, 0x80, 4, 0x340B1010, true }));
}
}  // namespace
