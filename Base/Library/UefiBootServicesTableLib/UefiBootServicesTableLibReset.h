/** @file
  Puts the boot-services table library back as the image loader leaves it:
  gImageHandle, gST and gBS unset, constructor not run. The pointers are
  module-global, so every host test, fuzz run and benchmark boot that runs
  the module's entry starts here. Host-only: no firmware source includes it
  (this folder is on no firmware build's include path).
**/
#ifndef UEFI_BOOT_SERVICES_TABLE_LIB_RESET_H_
#define UEFI_BOOT_SERVICES_TABLE_LIB_RESET_H_

#include <Library/UefiBootServicesTableLib.h>

inline void
ResetUefiBootServicesTableLib ()
{
  gImageHandle = nullptr;
  gST          = nullptr;
  gBS          = nullptr;
}

#endif  // UEFI_BOOT_SERVICES_TABLE_LIB_RESET_H_
