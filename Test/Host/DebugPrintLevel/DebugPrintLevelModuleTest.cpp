// The debug print level library inside Quorlane's real composition: the
// image entry point runs its constructor first and its destructor when the
// entry function fails, so the debug mask protocol outlives only a
// successful entry, and the entry's own status reaches the dispatcher.
#include <gtest/gtest.h>

#include <Library/UefiDriverEntryPoint.h>

#include "DebugPrintLevelLibInternal.h"
#include "Quorlane.h"
#include <ExpectedGuids.h>
#include "DebugPrintLevelLibReset.h"
#include "Fake/FakeBootServices.h"
#include "Sim/Cmos.h"
#include "Sim/SimPlatform.h"

#include <ostream>
#include <string>

namespace {
using Fake::Service;

const EFI_GUID kHiiSourceGuid = EXPECTED_HII_SOURCE_GUID;
const EFI_GUID kMaskGuid      = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;

struct EntryCase {
  const char *Name;
  bool        Provider;        // the platform published its HII interface
  Service     FailingService;  // injected failure, if FailStatus is set
  EFI_STATUS  FailStatus;
  EFI_STATUS  Returned;
  bool        ProtocolStays;
  unsigned    Breakpoints;  // failed assertions reported
};

const EntryCase kEntryCases[] = {
  { "EntrySucceeds", true, Service::LocateProtocol, 0, EFI_SUCCESS, true, 0 },
  { "NoHiiProvider", false, Service::LocateProtocol, 0, EFI_NOT_FOUND, false, 1 },
  { "InstallationFails", true, Service::InstallProtocolInterface, EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES, false,
    1 },
  // The destructor's own failure is reported, and the entry's status is
  // still the one returned.
  { "DestructorFails", false, Service::UninstallMultipleProtocolInterfaces, EFI_ACCESS_DENIED, EFI_NOT_FOUND, true, 2 },
};

void
PrintTo (const EntryCase &Case, std::ostream *Os)
{
  *Os << Case.Name;
}

class ModuleEntry : public testing::TestWithParam<EntryCase> {
protected:
  void SetUp () override
  {
    ResetDebugPrintLevelLib ();
    Cmos.Bytes[0x7A] = 0x46;
    Cmos.Bytes[0x7D] = 0x80;
  }

  Sim::Platform      Board;
  Sim::Cmos          Cmos { Board };
  Fake::BootServices Bs;
  int                mHiiInterface = 0;
};

TEST_P (ModuleEntry, ProtocolOutlivesOnlyASuccessfulEntry)
{
  const EntryCase &Case  = GetParam ();
  EFI_HANDLE       Image = Bs.CreateImageHandle ();
  if (Case.Provider) {
    EFI_HANDLE Provider = nullptr;
    ASSERT_EQ (Bs.Install (&Provider, kHiiSourceGuid, &mHiiInterface), EFI_SUCCESS);
  }

  if (Case.FailStatus != 0) {
    Bs.FailNext (Case.FailingService, Case.FailStatus);
  }

  EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), Case.Returned);

  // The level library's constructor runs before the serial console is set
  // up: its installation is the first thing the image does.
  ASSERT_FALSE (Board.Log.empty ());
  EXPECT_EQ (Board.Log[0], (Sim::Access { Sim::Op::BootServiceCall, (UINT64)Service::InstallMultipleProtocolInterfaces,
                                          0, EFI_SUCCESS }))
    << Sim::ToString (Board.Log[0]);

  EXPECT_EQ (Bs.Interface (Image, kMaskGuid), Case.ProtocolStays ? &mDebugMaskProtocol : nullptr);
  EXPECT_EQ (Bs.CallCount (Service::InstallMultipleProtocolInterfaces), 1u);
  EXPECT_EQ (Bs.CallCount (Service::UninstallMultipleProtocolInterfaces), EFI_ERROR (Case.Returned) ? 1u : 0u);
  EXPECT_EQ (Board.BreakpointCount, Case.Breakpoints);
  // The constructor's own query settled the level at TPL_APPLICATION.
  EXPECT_TRUE (mErrorLevelSettled);
  EXPECT_EQ (mDebugPrintErrorLevel, 0x80000046u);
}

INSTANTIATE_TEST_SUITE_P (Entries, ModuleEntry, testing::ValuesIn (kEntryCases),
                          [] (const testing::TestParamInfo<EntryCase> &Info) { return std::string (Info.param.Name); });

}  // namespace
