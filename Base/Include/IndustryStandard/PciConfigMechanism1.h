/** @file
  PCI configuration mechanism 1, the x86 chipsets' configuration-port pair:
  a dword address written to the CONFIG_ADDRESS port 0xCF8 selects bus,
  device, function and dword register; the CONFIG_DATA port 0xCFC..0xCFF
  then reads or writes that dword at the byte offset of the access.

  Also the PCI_LIB_ADDRESS form the PCI library takes (bus, device, function
  and a 12-bit register in one UINTN) and its conversion to the 0xCF8 form.
**/
#ifndef INDUSTRY_STANDARD_PCI_CONFIG_MECHANISM1_H_
#define INDUSTRY_STANDARD_PCI_CONFIG_MECHANISM1_H_

#include <IndustryStandard/RegisterField.h>

namespace PciConfig {
inline constexpr UINT16 AddressPort = 0xCF8;
inline constexpr UINT16 DataPort    = 0xCFC;

/// CONFIG_ADDRESS, in datasheet order.
struct Cf8Address {
  using Field                            = RegisterField<UINT32>;
  static constexpr RegisterAccess Access = RegisterAccess::ReadWrite;  ///< read back to save and restore it
  static constexpr Field          ByteOffset { 0, 2 };                 ///< zero: the data port carries the offset
  static constexpr Field          Register { 2, 6 };                   ///< dword index
  static constexpr Field          Function { 8, 3 };
  static constexpr Field          Device { 11, 5 };
  static constexpr Field          Bus { 16, 8 };
  static constexpr Field          Reserved { 24, 7 };
  static constexpr Field          Enable { 31, 1 };
  /// Bits that hold a value (the rest read as zero).
  static constexpr UINT32 Implemented =
    Enable.Mask () | Bus.Mask () | Device.Mask () | Function.Mask () | Register.Mask ();
};

/// The PCI_LIB_ADDRESS form.
struct LibAddress {
  using Field = RegisterField<UINTN>;
  static constexpr Field Register { 0, 12 };
  static constexpr Field Function { 12, 3 };
  static constexpr Field Device { 15, 5 };
  static constexpr Field Bus { 20, 8 };
};

/// The dword address for 0xCF8 of Register (its byte offset dropped).
constexpr UINT32
Cf8AddressOf (UINTN Bus, UINTN Device, UINTN Function, UINTN Register)
{
  return Cf8Address::Enable.Of (1) | Cf8Address::Bus.Of (Bus) | Cf8Address::Device.Of (Device) |
         Cf8Address::Function.Of (Function) | Cf8Address::Register.Of (Register >> 2);
}

constexpr UINTN
LibAddressOf (UINTN Bus, UINTN Device, UINTN Function, UINTN Register)
{
  return LibAddress::Bus.Of (Bus) | LibAddress::Device.Of (Device) | LibAddress::Function.Of (Function) |
         LibAddress::Register.Of (Register);
}

/// Function, device and bus sit in the same order in both forms, this many
/// bits higher in the PCI_LIB_ADDRESS one.
inline constexpr UINT8 LibAddressShift = LibAddress::Function.Low - Cf8Address::Function.Low;
static_assert (LibAddress::Device.Low - Cf8Address::Device.Low == LibAddressShift &&
                 LibAddress::Bus.Low - Cf8Address::Bus.Low == LibAddressShift,
               "same field order in both forms");

/// The 0xCF8 form of a PCI_LIB_ADDRESS whose register is below 0x100.
constexpr UINT32
Cf8AddressOfLibAddress (UINTN Address)
{
  constexpr UINT32 Location = Cf8Address::Bus.Mask () | Cf8Address::Device.Mask () | Cf8Address::Function.Mask ();
  return (UINT32)((Address >> LibAddressShift) & Location) | ((UINT32)Address & Cf8Address::Register.Mask ()) |
         Cf8Address::Enable.Of (1);
}

static_assert (Cf8AddressOf (0, 31, 1, 0x10) == 0x8000F910, "bus 0, device 31, function 1, register 0x10");
static_assert (Cf8AddressOf (0, 31, 0, 0x80) == 0x8000F880, "bus 0, device 31, function 0, register 0x80");
static_assert (Cf8AddressOfLibAddress (LibAddressOf (0, 0, 0, 0xFC)) == 0x800000FC,
               "bus 0, device 0, function 0, register 0xFC");
static_assert (LibAddressOf (1, 2, 3, 4) == ((1u << 20) | (2u << 15) | (3u << 12) | 4u), "PCI_LIB_ADDRESS layout");
static_assert (Cf8Address::Implemented == 0x80FFFFFCu, "CONFIG_ADDRESS layout");
}  // namespace PciConfig

#endif  // INDUSTRY_STANDARD_PCI_CONFIG_MECHANISM1_H_
