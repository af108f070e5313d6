/** @file
  Quorlane's composition: the module constants the entry frame consults and
  the constructor, entry and destructor lists, in the order the libraries
  depend on each other.

  1. The debug print level library comes first so that every later message is
     filtered by the right level; it works through the SystemTable argument
     because gBS is not set yet.
  2. The debug library's constructor programs the serial console.
  3. The boot-services table library records gImageHandle, gST and gBS.
**/
#include <Library/UefiDriverEntryPoint.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <Library/DebugPrintLevelLib.h>
#include "Quorlane.h"

extern "C" {
// No minimum UEFI revision, no unload handler: the driver stays resident.
CONST UINT32 _gUefiDriverRevision     = 0;
CONST UINT8  _gDriverUnloadImageCount = 0;

CONST CHAR8 *CONST gEfiCallerBaseName = "Quorlane";
}

extern "C" VOID EFIAPI
ProcessLibraryConstructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;

  Status = DebugPrintLevelLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);

  Status = BaseDebugLibSerialPortConstructor ();
  ASSERT_EFI_ERROR (Status);

  Status = UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
}

extern "C" EFI_STATUS EFIAPI
ProcessModuleEntryPointList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  return QuorlaneEntryPoint (ImageHandle, SystemTable);
}

extern "C" VOID EFIAPI
ProcessLibraryDestructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;

  Status = DebugPrintLevelLibDestructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
}
