/** @file
  Super I/O configuration registers in the ISA Plug and Play layout that LPC
  Super I/O controllers follow: an index port selects a register, the data
  port next to it reads or writes it. Registers below 0x30 belong to the chip
  (0x07 selects the logical device); those from 0x30 up to the selected
  logical device.
**/
#ifndef INDUSTRY_STANDARD_SUPER_IO_CONFIG_H_
#define INDUSTRY_STANDARD_SUPER_IO_CONFIG_H_

#include <IndustryStandard/RegisterField.h>

namespace SioConfig {
/// The two strapping options for the configuration ports.
inline constexpr UINT16 IndexPort2E = 0x2E;
inline constexpr UINT16 IndexPort4E = 0x4E;
/// The data port follows its index port.
constexpr UINT16
DataPortOf (UINT16 IndexPort)
{
  return (UINT16)(IndexPort + 1);
}

inline constexpr UINT8 LogicalDeviceSelect = 0x07;
inline constexpr UINT8 FirstDeviceRegister = 0x30;  ///< this and above: the selected device's

/// Logical-device registers.
inline constexpr UINT8 Activate        = 0x30;  ///< bit 0: device active
inline constexpr UINT8 IoBaseHigh      = 0x60;
inline constexpr UINT8 IoBaseLow       = 0x61;
inline constexpr UINT8 InterruptSelect = 0x70;

inline constexpr RegisterField<UINT8> ActivateBit { 0, 1 };

static_assert (Activate == FirstDeviceRegister && LogicalDeviceSelect < FirstDeviceRegister,
               "chip and device registers");
}  // namespace SioConfig

#endif  // INDUSTRY_STANDARD_SUPER_IO_CONFIG_H_
