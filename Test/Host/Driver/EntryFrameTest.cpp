// The driver entry frame with a composition of the test's own: the order in
// which it runs the lists and what it returns.
#include <gtest/gtest.h>

#include <Library/UefiDriverEntryPoint.h>

#include "Fake/FakeBootServices.h"

#include <string>
#include <vector>

extern "C" {
CONST UINT32        _gUefiDriverRevision     = 0;
CONST UINT8         _gDriverUnloadImageCount = 0;
CONST CHAR8 *CONST  gEfiCallerBaseName       = "FrameTest";
}

namespace {
std::vector<std::string>  gTrace;
EFI_STATUS                gEntryStatus;
EFI_HANDLE                gSeenImage;
EFI_SYSTEM_TABLE          *gSeenTable;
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

class EntryFrame : public testing::TestWithParam<EFI_STATUS> {};

// Constructors, then the entry; destructors only when the entry failed; the
// entry's status goes back to the dispatcher unchanged, warnings included.
TEST_P (EntryFrame, RunsTheListsInOrderAndReturnsTheEntryStatus)
{
  Fake::BootServices  Bs;
  EFI_HANDLE          Image = Bs.CreateImageHandle ();
  gTrace.clear ();
  gEntryStatus = GetParam ();

  // An old table revision must not matter: the module asks for none.
  Bs.SystemTable ()->Hdr.Revision = 0;
  EXPECT_EQ (_ModuleEntryPoint (Image, Bs.SystemTable ()), GetParam ());

  std::vector<std::string> Expected = { "constructors", "entry" };
  if (EFI_ERROR (GetParam ())) {
    Expected.push_back ("destructors");
  }

  EXPECT_EQ (gTrace, Expected);
  // No unload handler: the loaded image is left as the firmware made it.
  EXPECT_EQ (Bs.LoadedImage (Image)->Unload, nullptr);
  EXPECT_TRUE (Bs.Calls.empty ());
}

INSTANTIATE_TEST_SUITE_P (Statuses, EntryFrame,
                          testing::Values (EFI_SUCCESS, EFI_WARN_STALE_DATA, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER, (EFI_STATUS)0x8000000000000063ULL));

}  // namespace
