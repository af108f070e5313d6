/** @file
  The vendor GUID of the architectural variables the firmware defines:
  SecureBoot, SetupMode, PK, KEK, BootOrder, BootCurrent, ...
**/
#ifndef GUID_GLOBAL_VARIABLE_H_
#define GUID_GLOBAL_VARIABLE_H_

#include <Uefi/UefiBaseType.h>

#define EFI_GLOBAL_VARIABLE { 0x8BE4DF61, 0x93CA, 0x11D2, { 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C } }

#endif  // GUID_GLOBAL_VARIABLE_H_
