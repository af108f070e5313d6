// Quorlane's entry function: republishing the HII interface, and how a
// failed lookup or installation is reported.
// The base headers come first on purpose: the standard headers after them
// redefine NULL, the case the boot-services-table test below is proof against.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstddef>
#include <gtest/gtest.h>

#include "Quorlane.h"
#include <ExpectedGuids.h>
#include "Fake/FakeBootServices.h"
#include "Fake/FixedDebugLevel.h"
#include "Fake/RecordingSerialPort.h"
#include "Sim/SimPlatform.h"

#include <regex>
#include <string>

extern "C" CONST CHAR8 *CONST gEfiCallerBaseName = "Quorlane";

namespace {
using Fake::RecordingSerialPort;
using Fake::Service;

const EFI_GUID kSourceGuid = EXPECTED_HII_SOURCE_GUID;
const EFI_GUID kSecondGuid = EXPECTED_HII_SECOND_GUID;

// The assertion line names the entry function's own file.
const std::regex
  kAssertLine ("ASSERT \\[Quorlane\\] Platform/Dxe/Quorlane/Quorlane\\.cpp\\([0-9]+\\): !EFI_ERROR \\(Status\\)\n");

class QuorlaneEntry : public testing::Test {
protected:
  void SetUp () override
  {
    RecordingSerialPort::Reset ();
    Fake::gTestDebugPrintErrorLevel = DEBUG_ERROR;
    Image                           = Bs.CreateImageHandle ();
    ASSERT_EQ (UefiBootServicesTableLibConstructor (Image, Bs.SystemTable ()), EFI_SUCCESS);
  }

  EFI_HANDLE
  PublishProvider ()
  {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (Bs.Install (&Handle, kSourceGuid, &mProviderInterface), EFI_SUCCESS);
    return Handle;
  }

  Sim::Platform      Board;
  Fake::BootServices Bs;
  EFI_HANDLE         Image              = nullptr;
  int                mProviderInterface = 0;
  int                mOtherInterface    = 0;
};

#define QUOTED(Expression)          #Expression
#define EXPANDED_QUOTED(Expression) QUOTED (Expression)

// The boot-services-table constructor's assertion lines spell NULL as the
// base layer does, whichever header defined NULL last where it was built.
TEST (BootServicesTableLib, NullPointersAreReportedInTheBaseLayersSpelling)
{
  // In this file NULL is the standard library's: the case to be proof against.
  ASSERT_STRNE (EXPANDED_QUOTED (NULL), "((void *) 0)");
  Sim::Platform Board;
  RecordingSerialPort::Reset ();

  EXPECT_EQ (UefiBootServicesTableLibConstructor (nullptr, nullptr), EFI_SUCCESS);

  std::vector<std::string> Descriptions;
  Descriptions.reserve (RecordingSerialPort::Writes.size ());
  for (const std::string &Line : RecordingSerialPort::Writes) {
    Descriptions.push_back (Line.substr (Line.find ("): ") + 3));
  }

  EXPECT_EQ (Descriptions, (std::vector<std::string> { "gImageHandle != ((void *) 0)\n", "gST != ((void *) 0)\n",
                                                       "gBS != ((void *) 0)\n" }));
  EXPECT_EQ (Board.BreakpointCount, 3u);

  // The same assertion made here, where NULL is __null.
  RecordingSerialPort::Reset ();
  VOID *Missing = nullptr;
  int   Line    = __LINE__ + 1;  // the assertion's own line
  ASSERT_NOT_NULL (Missing);
  EXPECT_EQ (RecordingSerialPort::Text (), "ASSERT [Quorlane] Test/Host/Driver/QuorlaneEntryTest.cpp(" +
                                             std::to_string (Line) + "): Missing != ((void *) 0)\n");
}

TEST_F (QuorlaneEntry, InstallsTheProvidersPointerOnANewHandle)
{
  EFI_HANDLE Provider = PublishProvider ();

  EXPECT_EQ (QuorlaneEntryPoint (Image, Bs.SystemTable ()), EFI_SUCCESS);

  auto Carriers = Bs.HandlesWith (kSecondGuid);
  ASSERT_EQ (Carriers.size (), 1u);
  EXPECT_NE (Carriers[0], Image);
  EXPECT_NE (Carriers[0], Provider);
  EXPECT_EQ (Bs.ProtocolCount (Carriers[0]), 1u);
  EXPECT_EQ (Bs.Interface (Carriers[0], kSecondGuid), &mProviderInterface);

  VOID *BySource = nullptr, *BySecond = nullptr;
  EXPECT_EQ (gBS->LocateProtocol (const_cast<EFI_GUID *> (&kSourceGuid), nullptr, &BySource), EFI_SUCCESS);
  EXPECT_EQ (gBS->LocateProtocol (const_cast<EFI_GUID *> (&kSecondGuid), nullptr, &BySecond), EFI_SUCCESS);
  EXPECT_EQ (BySource, BySecond);

  // Success is silent.
  EXPECT_TRUE (RecordingSerialPort::Writes.empty ());
  EXPECT_EQ (Board.BreakpointCount, 0u);
}

TEST_F (QuorlaneEntry, AnEarlierSecondGuidInstallationDoesNotStopOurs)
{
  EFI_HANDLE Elsewhere = nullptr;
  ASSERT_EQ (Bs.Install (&Elsewhere, kSecondGuid, &mOtherInterface), EFI_SUCCESS);
  PublishProvider ();

  EXPECT_EQ (QuorlaneEntryPoint (Image, Bs.SystemTable ()), EFI_SUCCESS);

  auto Carriers = Bs.HandlesWith (kSecondGuid);
  ASSERT_EQ (Carriers.size (), 2u);
  EXPECT_EQ (Bs.Interface (Elsewhere, kSecondGuid), &mOtherInterface);
  EFI_HANDLE Ours = Carriers[0] == Elsewhere ? Carriers[1] : Carriers[0];
  EXPECT_EQ (Bs.Interface (Ours, kSecondGuid), &mProviderInterface);
}

// A failed lookup or installation is reported, and once the debugger
// resumes the function returns that call's own status. Nothing carries the
// second GUID: after a failed lookup no installation is even tried, since the
// lookup never set the pointer.
TEST_F (QuorlaneEntry, FailedLookupOrInstallationIsReportedAndReturned)
{
  struct {
    Service     Failing;
    EFI_STATUS  Injected;  // 0: no provider at all
    const char *Name;
    EFI_STATUS  Expected;
    unsigned    Installs;  // installation attempts
  } const kCases[] = {
    { Service::LocateProtocol, 0, "Not Found", EFI_NOT_FOUND, 0 },
    { Service::LocateProtocol, EFI_INVALID_PARAMETER, "Invalid Parameter", EFI_INVALID_PARAMETER, 0 },
    { Service::LocateProtocol, EFI_DEVICE_ERROR, "Device Error", EFI_DEVICE_ERROR, 0 },
    // Last: the provider it publishes stays.
    { Service::InstallProtocolInterface, EFI_OUT_OF_RESOURCES, "Out of Resources", EFI_OUT_OF_RESOURCES, 1 },
  };

  for (const auto &Case : kCases) {
    SCOPED_TRACE (Case.Name);
    RecordingSerialPort::Reset ();
    Board.BreakpointCount = 0;
    if (Case.Failing == Service::InstallProtocolInterface) {
      PublishProvider ();
    }

    if (Case.Injected != 0) {
      Bs.FailNext (Case.Failing, Case.Injected);
    }

    unsigned InstallsBefore = Bs.CallCount (Service::InstallProtocolInterface);
    EXPECT_EQ (QuorlaneEntryPoint (Image, Bs.SystemTable ()), Case.Expected);
    EXPECT_EQ (Bs.CallCount (Service::InstallProtocolInterface), InstallsBefore + Case.Installs);
    EXPECT_TRUE (Bs.HandlesWith (kSecondGuid).empty ());

    ASSERT_EQ (RecordingSerialPort::Writes.size (), 2u);
    EXPECT_EQ (RecordingSerialPort::Writes[0], std::string ("\nASSERT_EFI_ERROR (Status = ") + Case.Name + ")\n");
    EXPECT_TRUE (std::regex_match (RecordingSerialPort::Writes[1], kAssertLine)) << RecordingSerialPort::Writes[1];
    EXPECT_EQ (Board.BreakpointCount, 1u);
  }
}

TEST_F (QuorlaneEntry, WithALevelLackingErrorOnlyTheAssertionLineIsWritten)
{
  for (UINT32 Level : { 0u, 0x7FFFFFFFu }) {
    SCOPED_TRACE (Level);
    RecordingSerialPort::Reset ();
    Board.BreakpointCount           = 0;
    Fake::gTestDebugPrintErrorLevel = Level;

    EXPECT_EQ (QuorlaneEntryPoint (Image, Bs.SystemTable ()), EFI_NOT_FOUND);
    ASSERT_EQ (RecordingSerialPort::Writes.size (), 1u);
    EXPECT_TRUE (std::regex_match (RecordingSerialPort::Writes[0], kAssertLine));
    EXPECT_EQ (Board.BreakpointCount, 1u);
  }
}

}  // namespace
