/** @file
  A boot-service driver that does nothing: the bench loads and starts it to
  learn what the firmware's LoadImage and StartImage cost on their own, so
  that the difference to Quorlane is what Quorlane's start-up costs.
**/
#include <Uefi.h>

extern "C" EFI_STATUS EFIAPI
_ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  return EFI_SUCCESS;
}
