/** @file
  PCI configuration access by PCI_LIB_ADDRESS, through configuration
  mechanism 1 (ports 0xCF8/0xCFC) in this tree.
**/
#ifndef PCI_LIB_H_
#define PCI_LIB_H_

#include <Base.h>
#include <IndustryStandard/PciConfigMechanism1.h>

/// bus << 20 | device << 15 | function << 12 | register
#define PCI_LIB_ADDRESS(Bus, Device, Function, Register) \
  (PciConfig::LibAddressOf ((UINTN)(Bus), (UINTN)(Device), (UINTN)(Function), (UINTN)(Register)))

BASE_EXTERN_C_BEGIN

/// Reads one byte of configuration space. Asserts that Address is a valid
/// mechanism-1 address (register below 0x100, no bits above the bus field).
UINT8 EFIAPI PciRead8 (IN UINTN Address);

/// Writes one byte of configuration space (the other three bytes of its
/// dword are not touched) and returns Value. Asserts as PciRead8 does.
UINT8 EFIAPI PciWrite8 (IN UINTN Address, IN UINT8 Value);

BASE_EXTERN_C_END

#endif  // PCI_LIB_H_
