// The driver entry frame with a composition of the test's own: the order in
// which it runs the lists and what it returns. Built twice: with the
// revision word 0 (Quorlane's: no revision check) and with a module that
// asks for UEFI 2.70 (FRAME_TEST_DRIVER_REVISION), so both sides of the
// frame's revision check run.
#include <gtest/gtest.h>

#include <Library/UefiDriverEntryPoint.h>

#include "Fake/FakeBootServices.h"

#include <cstring>
#include <string>
#include <vector>

#ifndef FRAME_TEST_DRIVER_REVISION
#define FRAME_TEST_DRIVER_REVISION 0
#endif

extern "C" {
CONST UINT32       _gUefiDriverRevision     = FRAME_TEST_DRIVER_REVISION;
CONST UINT8        _gDriverUnloadImageCount = 0;
CONST CHAR8 *CONST gEfiCallerBaseName       = "FrameTest";
}

namespace {
std::vector<std::string> gTrace;
EFI_STATUS               gEntryStatus;
EFI_HANDLE               gSeenImage;
EFI_SYSTEM_TABLE        *gSeenTable;
}  // namespace

extern "C" VOID EFIAPI
ProcessLibraryConstructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  gTrace.push_back ("constructors");
  gSeenImage = ImageHandle;
  gSeenTable = SystemTable;
}

extern "C" EFI_STATUS EFIAPI
ProcessModuleEntryPointList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  gTrace.push_back ("entry");
  EXPECT_EQ (ImageHandle, gSeenImage);
  EXPECT_EQ (SystemTable, gSeenTable);
  return gEntryStatus;
}

extern "C" VOID EFIAPI
ProcessLibraryDestructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  gTrace.push_back ("destructors");
  EXPECT_EQ (ImageHandle, gSeenImage);
  EXPECT_EQ (SystemTable, gSeenTable);
}

namespace {

EFI_STATUS EFIAPI
FirmwareUnload (EFI_HANDLE ImageHandle)
{
  (void)ImageHandle;
  return EFI_SUCCESS;
}

class EntryFrame : public testing::TestWithParam<EFI_STATUS> {};

// Constructors, then the entry; destructors only when the entry failed; the
// entry's status goes back to the dispatcher unchanged, warnings included.
TEST_P (EntryFrame, RunsTheListsInOrderAndReturnsTheEntryStatus)
{
  Fake::BootServices Bs;
  EFI_HANDLE         Image = Bs.CreateImageHandle ();
  gTrace.clear ();
  gEntryStatus = GetParam ();

  // A table exactly as new as the module asks for (any, for revision 0) runs it.
  Bs.SystemTable ()->Hdr.Revision = _gUefiDriverRevision;
  // No unload handler: the loaded image is left as found, whatever it holds.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = Bs.LoadedImage (Image);
  Loaded->Unload                    = FirmwareUnload;
  // Byte for byte, padding included: the driver must not write into it at all.
  UINT8 Before[sizeof (EFI_LOADED_IMAGE_PROTOCOL)];
  std::memcpy (Before, Loaded, sizeof (Before));

  EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), GetParam ());

  std::vector<std::string> Expected = { "constructors", "entry" };
  if (EFI_ERROR (GetParam ())) {
    Expected.push_back ("destructors");
  }

  EXPECT_EQ (gTrace, Expected);
  EXPECT_EQ (std::memcmp (reinterpret_cast<const UINT8 *> (Loaded), Before, sizeof (Before)), 0);
  EXPECT_EQ (Loaded->Unload, &FirmwareUnload);
  EXPECT_TRUE (Bs.Calls.empty ());
}

// A table older than the module asks for runs nothing and says so; a module
// that asks for no revision runs on the oldest table.
TEST (EntryFrameRevision, ATableOlderThanAskedForRunsNoList)
{
  Fake::BootServices Bs;
  EFI_HANDLE         Image = Bs.CreateImageHandle ();
  gTrace.clear ();
  gEntryStatus                    = EFI_SUCCESS;
  Bs.SystemTable ()->Hdr.Revision = _gUefiDriverRevision == 0 ? 0 : _gUefiDriverRevision - 1;

  if (_gUefiDriverRevision == 0) {
    EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), EFI_SUCCESS);
    EXPECT_EQ (gTrace, (std::vector<std::string> { "constructors", "entry" }));
  } else {
    EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), EFI_INCOMPATIBLE_VERSION);
    EXPECT_TRUE (gTrace.empty ());
  }

  EXPECT_TRUE (Bs.Calls.empty ());
}

INSTANTIATE_TEST_SUITE_P (Statuses, EntryFrame,
                          testing::Values (EFI_SUCCESS, EFI_WARN_STALE_DATA, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES,
                                           EFI_INVALID_PARAMETER, (EFI_STATUS)0x8000000000000063ULL));

}  // namespace
