// The debug print level library: where the level comes from, when CMOS is
// read and how, and the debug mask protocol. Built with the real debug
// library over a recording serial port, so the level's effect on the console
// is visible too. gBS is never set in this program: the library must work
// through the system table it was given.
#include <gtest/gtest.h>

#include <Library/DebugLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/IoLib.h>

#include <ExpectedGuids.h>

#include "DebugPrintLevelLibInternal.h"
#include "HobListBuilder.h"
#include "DebugPrintLevelLibReset.h"
#include "Fake/FakeBootServices.h"
#include "Fake/RecordingSerialPort.h"
#include "Sim/Cmos.h"
#include "Sim/SimPlatform.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

extern "C" CONST CHAR8 *CONST gEfiCallerBaseName = "Quorlane";

namespace {
using Fake::RecordingSerialPort;
using Fake::Service;
using HobTest::Bytes;
using HobTest::EndHob;
using HobTest::GuidHob;
using HobTest::LevelData;
using HobTest::RawHob;
using Sim::Access;
using Sim::Op;

// What CMOS bytes 0x7A..0x7D hold unless a test says otherwise:
// 0x46, 0x00, 0x00, 0x80.
constexpr UINT32 kCmosLevel     = 0x80000046;
constexpr UINT8  kCmosLevelBase = 0x7A;

// The names the library must answer to, from the tests' own copy.
const EFI_GUID kLevelHobGuid = EXPECTED_DEBUG_LEVEL_HOB_GUID;
const EFI_GUID kMaskGuid     = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;
const EFI_GUID kOtherGuid    = { 0x0C1E8A7B, 0x2F31, 0x4D55, { 0x9E, 0x21, 0x6B, 0x70, 0x11, 0xA4, 0x3C, 0x58 } };

Bytes
LevelHob (UINT32 Level)
{
  return GuidHob (kLevelHobGuid, LevelData (Level));
}
Bytes
OtherGuidHob ()
{
  return GuidHob (kOtherGuid, LevelData (0x11111111));
}

// A configuration-table entry and the HOB list its VendorTable points at.
struct TableEntry {
  const EFI_GUID    *Guid;
  std::vector<Bytes> Hobs;
};

class DebugPrintLevelTest : public testing::Test {
protected:
  void SetUp () override
  {
    ResetDebugPrintLevelLib ();
    RecordingSerialPort::Reset ();
    SetCmosLevel (kCmosLevel);
    Cmos.DataReads = 0;
    Image          = Bs.CreateImageHandle ();
  }

  void SetCmosLevel (UINT32 Level)
  {
    for (unsigned Byte = 0; Byte < 4; Byte++) {
      Cmos.Bytes[kCmosLevelBase + Byte] = (UINT8)(Level >> (8 * Byte));
    }
  }

  void SetTable (const std::vector<TableEntry> &Entries)
  {
    std::vector<EFI_CONFIGURATION_TABLE> Table;
    for (const TableEntry &Entry : Entries) {
      Lists.push_back (std::make_unique<HobTest::PlacedList> (Entry.Hobs));
      Table.push_back ({ *Entry.Guid, Lists.back ()->Start () });
    }

    Bs.SetConfigurationTable (Table);
  }

  void SetHobList (const std::vector<Bytes> &Hobs) { SetTable ({ { &HobListGuid, Hobs } }); }

  EFI_STATUS Construct () { return DebugPrintLevelLibConstructor (Image, Bs.SystemTable ()); }

  Sim::Platform                                     Board;
  Sim::Cmos                                         Cmos { Board };
  Fake::BootServices                                Bs;
  EFI_HANDLE                                        Image = nullptr;
  std::vector<std::unique_ptr<HobTest::PlacedList>> Lists;
};

//
// Where the level comes from. CMOS holds kCmosLevel throughout; a case that
// expects another level shows that CMOS was not the source.
//
struct LevelSource {
  const char             *Name;
  UINT32                  Default;
  UINT64                  Fallback;
  std::vector<TableEntry> Table;
  UINT32                  Level;
  bool                    FromCmos;
};

const LevelSource kLevelSources[] = {
  // A non-zero default settles at once: the level HOB, the fallback word and
  // CMOS are never looked at.
  { "DefaultWinsOverLevelHob", 0x00400040, 0, { { &HobListGuid, { LevelHob (0x1), EndHob () } } }, 0x00400040, false },
  { "DefaultWinsOverValidFallback", 0x2, BIT63 | 0x4, {}, 0x2, false },
  // Level HOBs: the first in list order wins, also over other HOBs before it.
  { "FirstOfTwoLevelHobsWins",
    0,
    0,
    { { &HobListGuid,
        { OtherGuidHob (), RawHob (0x0003, 48, 48), LevelHob (0x80000004), LevelHob (0x40), EndHob () } } },
    0x80000004,
    false },
  { "LevelHobOfZeroSettles", 0, 0, { { &HobListGuid, { LevelHob (0), EndHob () } } }, 0, false },
  // Memory-allocation and resource descriptor HOBs carry a GUID at offset 8
  // too (PI 1.8, volume 3, chapter 5, types 0x0002 and 0x0003): one naming
  // the level GUID is no level HOB, and the walk goes on to the real one.
  { "LevelGuidInHobsOfOtherTypesIsNoLevel",
    0,
    0,
    { { &HobListGuid,
        { RawHob (0x0002, 48, 48, &kLevelHobGuid), RawHob (0x0003, 48, 48, &kLevelHobGuid), LevelHob (0x80000040),
          EndHob () } } },
    0x80000040,
    false },
  { "HobListWithoutLevelHobFallsToCmos", 0, 0, { { &HobListGuid, { OtherGuidHob (), EndHob () } } }, kCmosLevel, true },
  // Only the HobListGuid entry leads to HOBs, and only the first such entry.
  { "NoHobListEntryFallsToCmos", 0, 0, { { &kOtherGuid, { LevelHob (0x1), EndHob () } } }, kCmosLevel, true },
  { "HobListEntryAfterOtherEntries",
    0,
    0,
    { { &kOtherGuid, { LevelHob (0x1), EndHob () } }, { &HobListGuid, { LevelHob (0x2), EndHob () } } },
    0x2,
    false },
  { "OnlyTheFirstHobListEntryIsWalked",
    0,
    0,
    { { &HobListGuid, { EndHob () } }, { &HobListGuid, { LevelHob (0x2), EndHob () } } },
    kCmosLevel,
    true },
  // The fallback word counts only when there are no configuration tables;
  // bits 62:32 are ignored.
  { "ValidFallbackWord", 0, 0xFFFFFFFF80000040ULL, {}, 0x80000040, false },
  { "ValidFallbackWordOfZeroSettles", 0, BIT63, {}, 0, false },
  { "FallbackWordNotValidFallsToCmos", 0, 0x7FFFFFFF80000040ULL, {}, kCmosLevel, true },
  { "FallbackIgnoredWithTableEntries", 0, BIT63 | 0x40, { { &kOtherGuid, { EndHob () } } }, kCmosLevel, true },
};

// Readable parameter names in test listings and failure messages.
void
PrintTo (const LevelSource &Case, std::ostream *Os)
{
  *Os << Case.Name;
}

class LevelSources : public DebugPrintLevelTest, public testing::WithParamInterface<LevelSource> {};

TEST_P (LevelSources, ConstructorSettlesTheLevelFromTheFirstSource)
{
  const LevelSource &Case = GetParam ();
  DefaultErrorLevel       = Case.Default;
  FallbackErrorLevelWord  = Case.Fallback;
  SetTable (Case.Table);

  EXPECT_EQ (Construct (), EFI_SUCCESS);

  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_EQ (mDebugPrintErrorLevel, Case.Level);
  EXPECT_EQ (GetDebugPrintErrorLevel (), Case.Level);
  EXPECT_EQ (Cmos.DataReads, Case.FromCmos ? 4u : 0u);
  // A level settled before the constructor's own query leaves that query
  // nothing to do: no TPL probe.
  EXPECT_EQ (Bs.CallCount (Service::RaiseTPL), Case.FromCmos ? 1u : 0u);
  EXPECT_EQ (Bs.CallCount (Service::RestoreTPL), Case.FromCmos ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P (Sources, LevelSources, testing::ValuesIn (kLevelSources),
                          [] (const testing::TestParamInfo<LevelSource> &Info) {
                            return std::string (Info.param.Name);
                          });

//
// Malformed HOB lists. Each list ends exactly at its buffer's end, and each
// case's "wrong walk" would read past a HOB's end: off the buffer (caught by
// AddressSanitizer), or into the next HOB (caught by the level).
//
struct MalformedList {
  const char        *Name;
  std::vector<Bytes> Hobs;
  UINT32             Level;
};

const MalformedList kMalformedLists[] = {
  // A length that cannot advance the walk ends it, HOB name never read.
  { "ZeroLengthEndsTheWalk", { OtherGuidHob (), RawHob (EFI_HOB_TYPE_GUID_EXTENSION, 0, 8) }, kCmosLevel },
  // Its reserved bytes look like a header of another 4-byte HOB: a walk that
  // stepped by 4 would go on, off the buffer.
  { "LengthBelowAHeaderEndsTheWalk", { RawHob (EFI_HOB_TYPE_GUID_EXTENSION, 4, 8, nullptr, 0x00040004) }, kCmosLevel },
  // One byte short of a header, with a level HOB where stepping by that length
  // would land: the level tells whether the walk went on.
  { "LengthOneShortOfAHeaderEndsTheWalk",
    { RawHob (EFI_HOB_TYPE_GUID_EXTENSION, 7, 7), LevelHob (0x80000040), EndHob () },
    kCmosLevel },
  // A GUID HOB with no room for its name is stepped over without reading one.
  { "GuidHobWithoutRoomForItsNameIsSteppedOver",
    { RawHob (EFI_HOB_TYPE_GUID_EXTENSION, 8, 8), EndHob () },
    kCmosLevel },
  // A level HOB without its four level bytes carries no level and is
  // stepped over: the end HOB behind it is not taken as a level.
  { "LevelHobWithoutLevelBytesIsSkipped",
    { RawHob (EFI_HOB_TYPE_GUID_EXTENSION, 24, 24, &kLevelHobGuid), EndHob () },
    kCmosLevel },
  // Two of four bytes: skipped, and the well-formed level HOB after it (now
  // at an odd offset) gives the level.
  { "ShortLevelHobIsSkippedForALaterOne",
    { RawHob (EFI_HOB_TYPE_GUID_EXTENSION, 26, 26, &kLevelHobGuid), LevelHob (0x80000040), EndHob () },
    0x80000040 },
};

void
PrintTo (const MalformedList &Case, std::ostream *Os)
{
  *Os << Case.Name;
}

class MalformedLists : public DebugPrintLevelTest, public testing::WithParamInterface<MalformedList> {};

TEST_P (MalformedLists, WalkEndsOrSkipsWithoutReadingPastAHob)
{
  SetHobList (GetParam ().Hobs);

  EXPECT_EQ (Construct (), EFI_SUCCESS);

  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_EQ (GetDebugPrintErrorLevel (), GetParam ().Level);
}

INSTANTIATE_TEST_SUITE_P (Lists, MalformedLists, testing::ValuesIn (kMalformedLists),
                          [] (const testing::TestParamInfo<MalformedList> &Info) {
                            return std::string (Info.param.Name);
                          });

//
// CMOS.
//

// Each index write and its data read run with interrupts off, restored to
// what they were; the whole constructor order is fixed: install, TPL probe,
// then the four bytes 0x7A..0x7D. An RTC interrupt handler that moves the
// CMOS index whenever interrupts are on must not change the level read.
class CmosPairs : public DebugPrintLevelTest, public testing::WithParamInterface<bool> {};

TEST_P (CmosPairs, EachIndexWriteAndDataReadRunWithInterruptsOff)
{
  const bool WereEnabled = GetParam ();
  Board.SetInterrupts (WereEnabled);
  Board.ClearLog ();
  Cmos.Bytes[0x0C]  = 0x5A;
  Board.AfterAccess = [&] (const Access &) {
    if (Board.InterruptsEnabled ()) {
      IoWrite8 (0x70, 0x0C);  // RTC handler reading status register C
      IoRead8 (0x71);
    }
  };

  EXPECT_EQ (Construct (), EFI_SUCCESS);
  Board.AfterAccess = nullptr;

  const Access              Restore  = { WereEnabled ? Op::InterruptsOn : Op::InterruptsOff, 0, 0, 0 };
  const Access              Off      = { Op::InterruptsOff, 0, 0, 0 };
  const std::vector<Access> Expected = {
    { Op::BootServiceCall, (UINT64)Service::InstallMultipleProtocolInterfaces, 0, EFI_SUCCESS },
    { Op::BootServiceCall, (UINT64)Service::RaiseTPL, 0, EFI_SUCCESS },
    { Op::BootServiceCall, (UINT64)Service::RestoreTPL, 0, EFI_SUCCESS },
    Off,
    Sim::IoW (0x70, 0x7A),
    Sim::IoR (0x71, 0x46),
    Restore,
    Off,
    Sim::IoW (0x70, 0x7B),
    Sim::IoR (0x71, 0x00),
    Restore,
    Off,
    Sim::IoW (0x70, 0x7C),
    Sim::IoR (0x71, 0x00),
    Restore,
    Off,
    Sim::IoW (0x70, 0x7D),
    Sim::IoR (0x71, 0x80),
    Restore,
  };
  ASSERT_EQ (Board.Log.size (), Expected.size ());
  for (size_t Index = 0; Index < Expected.size (); Index++) {
    EXPECT_EQ (Board.Log[Index], Expected[Index]) << "entry " << Index << ": " << Sim::ToString (Board.Log[Index]);
  }

  EXPECT_EQ (Board.InterruptsEnabled (), WereEnabled);
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
}

INSTANTIATE_TEST_SUITE_P (InterruptState, CmosPairs, testing::Values (true, false),
                          [] (const testing::TestParamInfo<bool> &Info) {
                            return Info.param ? "WereEnabled" : "WereDisabled";
                          });

// Once CMOS settled the level, later queries read nothing and call nothing,
// also when the bytes were all zero (a level of 0 is a settled level).
class CmosReadOnce : public DebugPrintLevelTest, public testing::WithParamInterface<UINT32> {};

TEST_P (CmosReadOnce, LaterQueriesReadNothingAndCallNothing)
{
  UINT32 Level = GetParam ();
  SetCmosLevel (Level);
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  ASSERT_EQ (Cmos.DataReads, 4u);

  SetCmosLevel (0x12345678);
  Board.ClearLog ();
  size_t CallsBefore = Bs.Calls.size ();
  for (int Query = 0; Query < 3; Query++) {
    EXPECT_EQ (GetDebugPrintErrorLevel (), Level);
  }

  EXPECT_EQ (Cmos.DataReads, 4u);
  EXPECT_TRUE (Board.Log.empty ());
  EXPECT_EQ (Bs.Calls.size (), CallsBefore);
}

INSTANTIATE_TEST_SUITE_P (Levels, CmosReadOnce, testing::Values (kCmosLevel, 0u),
                          [] (const testing::TestParamInfo<UINT32> &Info) {
                            return Info.param == 0 ? std::string ("Zero") : std::string ("NonZero");
                          });

//
// The TPL probe.
//
struct TplCase {
  EFI_TPL Tpl;
  bool    Settles;
};

void
PrintTo (const TplCase &Case, std::ostream *Os)
{
  *Os << "TPL " << Case.Tpl;
}

class QueryTpl : public DebugPrintLevelTest, public testing::WithParamInterface<TplCase> {};

// At or below TPL_CALLBACK the first query settles from CMOS; above it the
// query changes nothing and a later query at a low TPL settles. The probe
// leaves the TPL where it was.
TEST_P (QueryTpl, OnlyAQueryAtOrBelowCallbackSettles)
{
  Bs.CurrentTpl = GetParam ().Tpl;
  EXPECT_EQ (Construct (), EFI_SUCCESS);
  EXPECT_EQ (Bs.CurrentTpl, GetParam ().Tpl);
  EXPECT_EQ (Bs.CallCount (Service::RaiseTPL), 1u);

  if (GetParam ().Settles) {
    EXPECT_TRUE (mErrorLevelSettled);
    EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
    EXPECT_EQ (Cmos.DataReads, 4u);
    return;
  }

  EXPECT_FALSE (mErrorLevelSettled);
  EXPECT_EQ (Cmos.DataReads, 0u);
  EXPECT_EQ (GetDebugPrintErrorLevel (), 0u);  // asked again, still too high
  EXPECT_FALSE (mErrorLevelSettled);
  EXPECT_EQ (Cmos.DataReads, 0u);
  // The protocol does not depend on the level.
  EXPECT_EQ (Bs.Interface (Image, kMaskGuid), &mDebugMaskProtocol);

  Bs.CurrentTpl = TPL_APPLICATION;
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_EQ (Cmos.DataReads, 4u);
}

INSTANTIATE_TEST_SUITE_P (Tpls, QueryTpl,
                          testing::Values (TplCase { TPL_APPLICATION, true }, TplCase { TPL_CALLBACK, true },
                                           TplCase { TPL_NOTIFY, false }, TplCase { TPL_HIGH_LEVEL, false }),
                          [] (const testing::TestParamInfo<TplCase> &Info) {
                            return "Tpl" + std::to_string (Info.param.Tpl);
                          });

// A level set through the protocol while unsettled is what the settling query
// keeps: CMOS is read only for a level still at 0.
TEST_F (DebugPrintLevelTest, LevelSetWhileUnsettledIsKeptWhenTheQuerySettles)
{
  Bs.CurrentTpl = TPL_NOTIFY;
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  ASSERT_FALSE (mErrorLevelSettled);

  EXPECT_EQ (mDebugMaskProtocol.SetDebugMask (&mDebugMaskProtocol, 0x40), EFI_SUCCESS);
  EXPECT_FALSE (mErrorLevelSettled);
  Bs.CurrentTpl = TPL_APPLICATION;

  EXPECT_EQ (GetDebugPrintErrorLevel (), 0x40u);
  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_EQ (Cmos.DataReads, 0u);
}

TEST_F (DebugPrintLevelTest, BeforeTheConstructorTheDefaultIsReturnedUntouched)
{
  for (UINT32 Default : { 0u, 0x80000040u }) {
    SCOPED_TRACE (Default);
    DefaultErrorLevel = Default;
    Board.ClearLog ();

    EXPECT_EQ (GetDebugPrintErrorLevel (), Default);
    EXPECT_FALSE (mErrorLevelSettled);
    EXPECT_TRUE (Board.Log.empty ());
    EXPECT_TRUE (Bs.Calls.empty ());
  }
}

//
// The level's effect on the debug library: a settled level of 0 drops the
// status line of a failed ASSERT_EFI_ERROR, never the assertion line.
//
struct LevelEffectCase {
  const char *Name;
  UINT32      HobLevel;
  bool        ZeroThroughProtocol;
  bool        StatusLine;
};

void
PrintTo (const LevelEffectCase &Case, std::ostream *Os)
{
  *Os << Case.Name;
}

class LevelEffect : public DebugPrintLevelTest, public testing::WithParamInterface<LevelEffectCase> {};

TEST_P (LevelEffect, LevelZeroSilencesDebugPrintButNotAssertionLines)
{
  const LevelEffectCase &Case = GetParam ();
  SetHobList ({ LevelHob (Case.HobLevel), EndHob () });
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  if (Case.ZeroThroughProtocol) {
    ASSERT_EQ (mDebugMaskProtocol.SetDebugMask (&mDebugMaskProtocol, 0), EFI_SUCCESS);
  }

  Board.BreakpointCount = 0;
  DEBUG ((DEBUG_ERROR, "plain message\n"));
  EFI_STATUS Status = EFI_NOT_FOUND;
  int        Line   = __LINE__ + 1;  // the assertion's own line
  ASSERT_EFI_ERROR (Status);

  std::vector<std::string> Expected;
  if (Case.StatusLine) {
    Expected = { "plain message\n", "\nASSERT_EFI_ERROR (Status = Not Found)\n" };
  }

  Expected.push_back ("ASSERT [Quorlane] Test/Host/DebugPrintLevel/DebugPrintLevelTest.cpp(" + std::to_string (Line) +
                      "): !EFI_ERROR (Status)\n");
  EXPECT_EQ (RecordingSerialPort::Writes, Expected);
  EXPECT_EQ (Board.BreakpointCount, 1u);
  // A settled 0 is not looked up again.
  EXPECT_EQ (Cmos.DataReads, 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, LevelEffect,
                          testing::Values (LevelEffectCase { "LevelHobOfError", DEBUG_ERROR, false, true },
                                           LevelEffectCase { "LevelHobOfZero", 0, false, false },
                                           LevelEffectCase { "ZeroSetThroughProtocol", DEBUG_ERROR, true, false }),
                          [] (const testing::TestParamInfo<LevelEffectCase> &Info) {
                            return std::string (Info.param.Name);
                          });

//
// The debug mask protocol.
//
TEST_F (DebugPrintLevelTest, ProtocolIsOnTheImageHandleUntilTheDestructorRuns)
{
  EXPECT_EQ (Construct (), EFI_SUCCESS);

  auto *Protocol = static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Bs.Interface (Image, kMaskGuid));
  ASSERT_EQ (Protocol, &mDebugMaskProtocol);
  EXPECT_EQ (Bs.HandlesWith (kMaskGuid).size (), 1u);
  EXPECT_EQ (Protocol->Revision, 0x00010000);

  // Its members are this module's level.
  UINTN Mask = 0;
  EXPECT_EQ (Protocol->GetDebugMask (Protocol, &Mask), EFI_SUCCESS);
  EXPECT_EQ (Mask, kCmosLevel);
  EXPECT_EQ (Protocol->SetDebugMask (Protocol, DEBUG_INFO), EFI_SUCCESS);
  EXPECT_EQ (GetDebugPrintErrorLevel (), (UINT32)DEBUG_INFO);

  EXPECT_EQ (DebugPrintLevelLibDestructor (Image, Bs.SystemTable ()), EFI_SUCCESS);
  EXPECT_EQ (Bs.Interface (Image, kMaskGuid), nullptr);
  EXPECT_NE (Bs.LoadedImage (Image), nullptr);  // only our protocol went
  EXPECT_EQ (Bs.CallCount (Service::UninstallMultipleProtocolInterfaces), 1u);

  // The removal's status is the destructor's: nothing left to remove.
  EXPECT_EQ (DebugPrintLevelLibDestructor (Image, Bs.SystemTable ()), EFI_INVALID_PARAMETER);
}

TEST_F (DebugPrintLevelTest, ConstructorReturnsTheInstallationStatusAndStillSettles)
{
  Bs.FailNext (Service::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES);

  EXPECT_EQ (Construct (), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Bs.Interface (Image, kMaskGuid), nullptr);
  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
}

TEST_F (DebugPrintLevelTest, GetDebugMaskWithoutAPlaceForTheMaskChangesNothing)
{
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  Board.ClearLog ();

  EXPECT_EQ (mDebugMaskProtocol.GetDebugMask (&mDebugMaskProtocol, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mDebugPrintErrorLevel, kCmosLevel);
  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_TRUE (Board.Log.empty ());
}

// GetDebugMask returns the word as it is; it does not run the settling.
TEST_F (DebugPrintLevelTest, GetDebugMaskDoesNotSettleTheLevel)
{
  Bs.CurrentTpl = TPL_NOTIFY;
  ASSERT_EQ (Construct (), EFI_SUCCESS);
  Bs.CurrentTpl      = TPL_APPLICATION;
  size_t CallsBefore = Bs.Calls.size ();

  UINTN Mask = MAX_UINTN;
  EXPECT_EQ (mDebugMaskProtocol.GetDebugMask (&mDebugMaskProtocol, &Mask), EFI_SUCCESS);
  EXPECT_EQ (Mask, 0u);
  EXPECT_FALSE (mErrorLevelSettled);
  EXPECT_EQ (Cmos.DataReads, 0u);
  EXPECT_EQ (Bs.Calls.size (), CallsBefore);
}

// Only the low 32 bits are kept; GetDebugMask gives them back zero-extended.
// The settled flag is left as it was.
TEST_F (DebugPrintLevelTest, SetDebugMaskKeepsTheLow32Bits)
{
  struct {
    UINTN  New;
    UINT32 Kept;
  } const kCases[] = {
    { 0x123456789ABCDEF0ULL, 0x9ABCDEF0 },
    { 0xFFFFFFFF00000000ULL, 0 },
    { 0x00000000FFFFFFFFULL, 0xFFFFFFFF },
    { 0x80000046, 0x80000046 },
  };

  for (BOOLEAN Settled : { FALSE, TRUE }) {
    for (const auto &Case : kCases) {
      SCOPED_TRACE (testing::Message () << std::hex << Case.New << (Settled ? " settled" : " unsettled"));
      mErrorLevelSettled = Settled;

      EXPECT_EQ (mDebugMaskProtocol.SetDebugMask (&mDebugMaskProtocol, Case.New), EFI_SUCCESS);
      EXPECT_EQ (mDebugPrintErrorLevel, Case.Kept);
      EXPECT_EQ (mErrorLevelSettled, Settled);

      UINTN Mask = MAX_UINTN;
      EXPECT_EQ (mDebugMaskProtocol.GetDebugMask (&mDebugMaskProtocol, &Mask), EFI_SUCCESS);
      EXPECT_EQ (Mask, (UINTN)Case.Kept);
    }
  }
}

}  // namespace
