// Quorlane's composition through the image entry point: the constructors run
// in their fixed order, a failing constructor is reported without stopping
// the sequence, and the loaded image is never made unloadable.
#include <gtest/gtest.h>

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>

#include "DebugPrintLevelLibInternal.h"
#include "Quorlane.h"
#include <ExpectedGuids.h>
#include "QuorlaneModuleReset.h"
#include "Fake/FakeBootServices.h"
#include "Sim/SerialBoard.h"

#include <regex>
#include <string>

namespace {
using namespace Sim;
using Fake::Service;

const EFI_GUID kSourceGuid = EXPECTED_HII_SOURCE_GUID;
const EFI_GUID kSecondGuid = EXPECTED_HII_SECOND_GUID;
const EFI_GUID kMaskGuid   = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;

class ModuleComposition : public testing::Test {
protected:
  void SetUp () override
  {
    ResetQuorlaneModule ();
    B.Rtc.Bytes[0x7D]   = 0x80;  // level DEBUG_ERROR
    B.Rtc.Bytes[0x6F]   = 0x06;  // 9600 baud: divisor 12
    Image               = Bs.CreateImageHandle ();
    EFI_HANDLE Provider = nullptr;
    ASSERT_EQ (Bs.Install (&Provider, kSourceGuid, &mHiiInterface), EFI_SUCCESS);
  }

  // Index in the log of the first access matching Pred.
  template <typename Pred>
  size_t FirstIndex (Pred Match)
  {
    for (size_t Index = 0; Index < B.Board.Log.size (); Index++) {
      if (Match (B.Board.Log[Index])) {
        return Index;
      }
    }

    return SIZE_MAX;
  }

  SerialBoard        B;
  Fake::BootServices Bs;
  EFI_HANDLE         Image         = nullptr;
  int                mHiiInterface = 0;
};

// Level constructor (installs the debug mask protocol, reads the CMOS
// level), then the serial console (hook, then the UARTs), and only then the
// boot-services table library: gBS is still null while the first two run.
TEST_F (ModuleComposition, ConstructorsRunInTheirFixedOrder)
{
  bool BootServicesSeenDuringSerialSetUp = false;
  B.Board.AfterAccess                    = [&] (const Access &A) {
    if (A.Kind == Op::IoWrite && (A.Address == 0x3FB || A.Address == 0x2FB)) {
      BootServicesSeenDuringSerialSetUp |= (gBS != nullptr);
    }
  };

  EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), EFI_SUCCESS);

  size_t Install   = FirstIndex ([] (const Access &A) {
    return A.Kind == Op::BootServiceCall && A.Address == (UINT64)Service::InstallMultipleProtocolInterfaces;
  });
  size_t LevelCmos = FirstIndex (
    [] (const Access &A) { return A.Kind == Op::IoWrite && A.Address == RtcCmos::IndexPort && A.Value == 0x7A; });
  size_t Hook   = FirstIndex ([] (const Access &A) {
    return A.Kind == Op::IoWrite && A.Address == PciConfig::AddressPort &&
           A.Value == PciConfig::Cf8AddressOf (0, 31, 1, 0x10);
  });
  size_t Com1   = FirstIndex ([] (const Access &A) {
    return A.Address >= Ns16550::LegacyCom1Base && A.Address < Ns16550::LegacyCom1Base + Ns16550::RegisterCount &&
           A.Width != 0;
  });
  size_t Com2   = FirstIndex ([] (const Access &A) {
    return A.Address >= Ns16550::LegacyCom2Base && A.Address < Ns16550::LegacyCom2Base + Ns16550::RegisterCount &&
           A.Width != 0;
  });
  size_t Locate = FirstIndex (
    [] (const Access &A) { return A.Kind == Op::BootServiceCall && A.Address == (UINT64)Service::LocateProtocol; });
  ASSERT_NE (Locate, SIZE_MAX);
  EXPECT_LT (Install, LevelCmos);
  EXPECT_LT (LevelCmos, Hook);
  EXPECT_LT (Hook, Com1);
  EXPECT_LT (Com1, Com2);
  EXPECT_LT (Com2, Locate);
  EXPECT_FALSE (BootServicesSeenDuringSerialSetUp);

  EXPECT_EQ (gImageHandle, Image);
  EXPECT_EQ (gST, Bs.SystemTable ());
  EXPECT_EQ (gBS, Bs.Table ());
  EXPECT_EQ (B.Com1.Divisor (), 12u);
  EXPECT_EQ (B.Com2.Divisor (), 12u);
  EXPECT_NE (Bs.Interface (Image, kMaskGuid), nullptr);
  EXPECT_EQ (Bs.LoadedImage (Image)->Unload, nullptr);
  EXPECT_EQ (B.Board.BreakpointCount, 0u);
  // Success writes nothing to either wire.
  B.Com1.Drain ();
  B.Com2.Drain ();
  EXPECT_EQ (B.Com1.WireText (), "");
  EXPECT_EQ (B.Com2.WireText (), "");
}

// The level constructor's installation fails: its report goes out before the
// serial console is set up, the other constructors and the entry function
// still run, and the entry's status is what the dispatcher gets.
TEST_F (ModuleComposition, AFailingConstructorIsReportedAndTheSequenceGoesOn)
{
  Bs.FailNext (Service::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES);
  // As OVMF leaves them: 8N1 at 115200 with FIFOs on.
  B.Com1.Preset ({ .Lcr = 0x03, .Divisor = 1, .FifosEnabled = true });
  B.Com2.Preset ({ .Lcr = 0x03, .Divisor = 1, .FifosEnabled = true });
  size_t BreakpointAt  = SIZE_MAX;
  B.Board.OnBreakpoint = [&] { BreakpointAt = B.Board.Log.size (); };

  EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), EFI_SUCCESS);

  EXPECT_EQ (B.Board.BreakpointCount, 1u);
  size_t Programming =
    FirstIndex ([] (const Access &A) { return A.Kind == Op::IoWrite && A.Address == 0x3FB && A.Value == 0x80; });
  EXPECT_LT (BreakpointAt, Programming);
  EXPECT_EQ (Bs.Interface (Image, kMaskGuid), nullptr);
  ASSERT_EQ (Bs.HandlesWith (kSecondGuid).size (), 1u);
  EXPECT_EQ (gBS, Bs.Table ());
  EXPECT_EQ (Bs.LoadedImage (Image)->Unload, nullptr);

  // The report went out at the firmware's settings, before both UARTs were
  // reprogrammed to the CMOS rate.
  B.Com1.Drain ();
  B.Com2.Drain ();
  const std::regex kReport (
    "\nASSERT_EFI_ERROR \\(Status = Out of Resources\\)\n"
    "ASSERT \\[Quorlane\\] Platform/Dxe/Quorlane/QuorlaneModule\\.cpp\\([0-9]+\\): !EFI_ERROR \\(Status\\)\n");
  EXPECT_TRUE (std::regex_match (B.Com1.WireText (), kReport)) << B.Com1.WireText ();
  EXPECT_EQ (B.Com2.WireText (), B.Com1.WireText ());
  EXPECT_EQ (B.Com1.Divisor (), 12u);
}

}  // namespace
