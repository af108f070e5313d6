/** @file
  Quorlane's entry function: find the HII interface that the platform
  published under the source GUID and install the very same pointer under the
  second GUID on a new handle. Nothing is wrapped or copied; both GUIDs lead
  to the platform's implementation.
**/
#include "Quorlane.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {
EFI_GUID mHiiSourceGuid = QUORLANE_HII_SOURCE_GUID;
EFI_GUID mHiiSecondGuid = QUORLANE_HII_SECOND_GUID;
}  // namespace

extern "C" EFI_STATUS EFIAPI
QuorlaneEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;

  VOID      *Interface = NULL;
  EFI_STATUS Status    = gBS->LocateProtocol (&mHiiSourceGuid, NULL, &Interface);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    // Resumed past the assertion (debugger, or assertions off): Interface was
    // never set, so publishing it would hand out garbage. Report the miss.
    return Status;
  }

  // A new handle, apart from the image handle and the provider's handle.
  EFI_HANDLE Handle = NULL;
  Status            = gBS->InstallProtocolInterface (&Handle, &mHiiSecondGuid, EFI_NATIVE_INTERFACE, Interface);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
