/** @file
  Debug print level library: the module's run-time debug print level
  (GetDebugPrintErrorLevel of the DebugPrintErrorLevelLib class), published to
  the rest of the firmware through the debug mask protocol on the image handle.

  The level is taken, first match wins, from a non-zero build-time default;
  from a level HOB when the system table lists configuration tables, or from a
  valid build-time fallback word when it lists none; and else from CMOS bytes
  0x7A..0x7D at the first level query made at or below TPL_CALLBACK.

  The constructor must run before any other library's constructor: it works
  through the SystemTable it is given because gBS is not set yet.
**/
#ifndef DEBUG_PRINT_LEVEL_LIB_H_
#define DEBUG_PRINT_LEVEL_LIB_H_

#include <Uefi.h>

/// Name of the GUID-extension HOB whose first four data bytes are a debug
/// print level (little-endian UINT32). A producer builds it with at least
/// four data bytes.
#define DEBUG_LEVEL_HOB_GUID { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } }

BASE_EXTERN_C_BEGIN

/// Takes the level from the build-time words or the level HOB, installs the
/// debug mask protocol on ImageHandle, then queries the level once (which reads
/// CMOS when nothing has set it yet). Returns the installation's status.
EFI_STATUS EFIAPI DebugPrintLevelLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

/// Uninstalls the debug mask protocol from ImageHandle through SystemTable.
/// Returns the removal's status.
EFI_STATUS EFIAPI DebugPrintLevelLibDestructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

BASE_EXTERN_C_END

#endif  // DEBUG_PRINT_LEVEL_LIB_H_
