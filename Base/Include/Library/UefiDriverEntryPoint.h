/** @file
  The UEFI driver entry frame. _ModuleEntryPoint is the image's entry point;
  the module's composition provides the lists and constants it consults.
**/
#ifndef UEFI_DRIVER_ENTRY_POINT_H_
#define UEFI_DRIVER_ENTRY_POINT_H_

#include <Uefi.h>

BASE_EXTERN_C_BEGIN

/// Minimum UEFI revision the module needs; 0 means no check.
extern CONST UINT32 _gUefiDriverRevision;
/// Number of unload handlers the module offers; 0 means it cannot be unloaded.
extern CONST UINT8 _gDriverUnloadImageCount;

EFI_STATUS EFIAPI _ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Provided by the module's composition.
VOID EFIAPI       ProcessLibraryConstructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ProcessModuleEntryPointList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI       ProcessLibraryDestructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

BASE_EXTERN_C_END

#endif  // UEFI_DRIVER_ENTRY_POINT_H_
