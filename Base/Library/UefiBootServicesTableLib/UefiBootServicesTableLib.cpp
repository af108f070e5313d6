/** @file
  gImageHandle, gST and gBS, recorded by the library's constructor.
**/
#include <Library/UefiBootServicesTableLib.h>
#include <Library/DebugLib.h>

extern "C" {
EFI_HANDLE         gImageHandle = nullptr;
EFI_SYSTEM_TABLE  *gST          = nullptr;
EFI_BOOT_SERVICES *gBS          = nullptr;
}

extern "C" EFI_STATUS EFIAPI
UefiBootServicesTableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  gImageHandle = ImageHandle;
  ASSERT_NOT_NULL (gImageHandle);

  gST = SystemTable;
  ASSERT_NOT_NULL (gST);

  // A null system table was already reported; do not fault on it as well.
  gBS = (gST != nullptr) ? gST->BootServices : nullptr;
  ASSERT_NOT_NULL (gBS);

  return EFI_SUCCESS;
}
