/** @file
  Quorlane republishes the platform's HII protocol interface under a second
  GUID, on a handle of its own.
**/
#ifndef QUORLANE_H_
#define QUORLANE_H_

#include <Uefi.h>

/// The GUID under which the platform's HII provider publishes its interface.
#define QUORLANE_HII_SOURCE_GUID \
  { 0x5542CCE1, 0xDF5C, 0x4D1B, { 0xAB, 0xCA, 0x36, 0x4F, 0x77, 0xD3, 0x99, 0xFB } }

/// The GUID under which Quorlane publishes the same interface pointer.
#define QUORLANE_HII_SECOND_GUID \
  { 0xD7AD636E, 0xB997, 0x459B, { 0xBF, 0x3F, 0x88, 0x46, 0x89, 0x79, 0x80, 0xE1 } }

BASE_EXTERN_C_BEGIN

/// The module's entry function, called by the entry frame after the library
/// constructors.
EFI_STATUS EFIAPI QuorlaneEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

BASE_EXTERN_C_END

#endif // QUORLANE_H_
