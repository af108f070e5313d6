/** @file
  Image entry point of a UEFI boot-service driver: library constructors, the
  module's entry functions, and the destructors when an entry function fails.
**/
#include <Library/UefiDriverEntryPoint.h>

extern "C" EFI_STATUS EFIAPI
_ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  if (_gUefiDriverRevision != 0) {
    // The module needs a newer UEFI than the firmware offers.
    if (SystemTable->Hdr.Revision < _gUefiDriverRevision) {
      return EFI_INCOMPATIBLE_VERSION;
    }
  }

  ProcessLibraryConstructorList (ImageHandle, SystemTable);

  //
  // This frame serves drivers without unload handlers only
  // (_gDriverUnloadImageCount is 0): the image's loaded-image protocol is
  // neither opened nor changed, so the firmware refuses to unload it.
  //

  EFI_STATUS Status = ProcessModuleEntryPointList (ImageHandle, SystemTable);
  if (EFI_ERROR (Status)) {
    ProcessLibraryDestructorList (ImageHandle, SystemTable);
  }

  return Status;
}
