/** @file
  Quorlane republishes the platform's HII protocol interface under a second
  GUID, on a handle of its own.
**/
#ifndef QUORLANE_H_
#define QUORLANE_H_

#include <Uefi.h>
#include <Guid/QuorlaneHii.h>

BASE_EXTERN_C_BEGIN

/// The module's entry function, called by the entry frame after the library
/// constructors.
EFI_STATUS EFIAPI QuorlaneEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

BASE_EXTERN_C_END

#endif  // QUORLANE_H_
