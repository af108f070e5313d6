/** @file
  Platform hook for the board's serial console: opens the chipset's LPC I/O
  decode for the legacy serial ports (in the LPC bridge and in its copies
  behind the sideband register window) and brings up the two UART logical
  devices of the Super I/O at 0x3F8/IRQ 4 and 0x2F8/IRQ 3, unless one of them
  is already active.

  The hook runs on every serial initialisation, keeps no state and always
  reports success: the serial library goes on to the UARTs whatever it found.
**/
#include <Library/PlatformHookLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <IndustryStandard/Ns16550.h>
#include <IndustryStandard/PciConfigMechanism1.h>
#include <IndustryStandard/SuperIoConfig.h>

namespace {
//
// LPC bridge decode words: the low and high halves of the 32-bit register at
// bus 0, device 31, function 0, register 0x80.
//
constexpr UINT16 LpcIoDecodeRanges = 0x1010;
constexpr UINT16 LpcIoEnables      = 0x340B;

//
// PCI configuration mechanism 1, used directly: the hook runs before anything
// else of the console and needs only these two dword accesses.
//
constexpr UINT32 SidebandWindowBaseReg = PciConfig::Cf8AddressOf (0, 31, 1, 0x10);
constexpr UINT32 LpcIoDecodeReg        = PciConfig::Cf8AddressOf (0, 31, 0, 0x80);

// The window base register carries attribute bits in 7:0.
constexpr UINT32 SidebandWindowBaseMask = 0xFFFFFF00u;

//
// Sideband copies of the decode words: only the bits under each mask belong
// to the decode, the rest of the register is left as found.
//
struct SidebandDecodeCopy {
  UINTN  Offset;
  UINT32 Mask;
  UINT32 Value;
};

constexpr SidebandDecodeCopy SidebandDecodeCopies[] = {
  { 0xEF2770, 0x1377, LpcIoDecodeRanges & 0x1377u },
  { 0xEF2774, 0x000F, LpcIoEnables & 0x000Fu },
};
static_assert (SidebandDecodeCopies[0].Value == 0x1010 && SidebandDecodeCopies[1].Value == 0x000B, "decode copies");

//
// Super I/O configuration ports. No configuration-mode entry key is sent:
// this board's controller answers at 0x4E/0x4F as it is.
//
constexpr UINTN SioIndexPort = SioConfig::IndexPort4E;
constexpr UINTN SioDataPort  = SioConfig::DataPortOf (SioConfig::IndexPort4E);

constexpr UINT8 SioUartA = 3;  // becomes COM1
constexpr UINT8 SioUartB = 2;  // becomes COM2

// A logical device is active only when its activate register reads exactly 1.
constexpr UINT8 SioActiveValue = SioConfig::ActivateBit.Of (1);

struct SioRegisterWrite {
  UINT8 Register;
  UINT8 Value;
};

constexpr SioRegisterWrite SioUartSetupTable[] = {
  { SioConfig::LogicalDeviceSelect, SioUartA },
  { SioConfig::IoBaseHigh, Ns16550::LegacyCom1Base >> 8 },
  { SioConfig::IoBaseLow, Ns16550::LegacyCom1Base & 0xFF },
  { SioConfig::InterruptSelect, 0x04 },  // IRQ 4
  { SioConfig::Activate, SioActiveValue },
  { SioConfig::LogicalDeviceSelect, SioUartB },
  { SioConfig::IoBaseHigh, Ns16550::LegacyCom2Base >> 8 },
  { SioConfig::IoBaseLow, Ns16550::LegacyCom2Base & 0xFF },
  { SioConfig::InterruptSelect, 0x03 },  // IRQ 3
  { SioConfig::Activate, SioActiveValue },
};
static_assert (sizeof (SioUartSetupTable) / sizeof (SioUartSetupTable[0]) == 10, "ten register writes");

//
// Each 0xCF8/0xCFC pair runs with interrupts off, and the address register
// is put back afterwards: an interrupt handler that uses the same pair must
// neither move our address between the two accesses nor find its own moved.
//
UINT32
PciCf8Read32 (UINT32 Address)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  UINT32  SavedAddress   = IoRead32 (PciConfig::AddressPort);

  IoWrite32 (PciConfig::AddressPort, Address);
  UINT32 Value = IoRead32 (PciConfig::DataPort);

  IoWrite32 (PciConfig::AddressPort, SavedAddress);
  SetInterruptState (InterruptState);
  return Value;
}

VOID
PciCf8Write32 (UINT32 Address, UINT32 Value)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  UINT32  SavedAddress   = IoRead32 (PciConfig::AddressPort);

  IoWrite32 (PciConfig::AddressPort, Address);
  IoWrite32 (PciConfig::DataPort, Value);

  IoWrite32 (PciConfig::AddressPort, SavedAddress);
  SetInterruptState (InterruptState);
}

//
// A hidden or absent function reads as all ones, and an unassigned BAR as
// zero; base + offset would then address memory that is not the window.
//
constexpr BOOLEAN
SidebandWindowPresent (UINT32 Base)
{
  return Base != 0 && Base != SidebandWindowBaseMask;
}

[[gnu::always_inline]] inline VOID
CopyDecodeBits (UINT32 WindowBase, const SidebandDecodeCopy &Copy)
{
  UINTN  Address = (UINTN)WindowBase + Copy.Offset;
  UINT32 Value   = MmioRead32 (Address);
  MmioWrite32 (Address, (Value & ~Copy.Mask) | Copy.Value);
}

// Written out per copy, so that each offset, mask and value is a constant
// in the code (and the window base's clear low bits prove the alignment).
VOID
CopyDecodeToSideband (UINT32 WindowBase)
{
  static_assert (ARRAY_SIZE (SidebandDecodeCopies) == 2, "one line per copy");
  CopyDecodeBits (WindowBase, SidebandDecodeCopies[0]);
  CopyDecodeBits (WindowBase, SidebandDecodeCopies[1]);
}

VOID
SioWrite (UINT8 Register, UINT8 Value)
{
  IoWrite8 (SioIndexPort, Register);
  IoWrite8 (SioDataPort, Value);
}

UINT8
SioRead (UINT8 Register)
{
  IoWrite8 (SioIndexPort, Register);
  return IoRead8 (SioDataPort);
}

BOOLEAN
SioDeviceActive (UINT8 LogicalDevice)
{
  SioWrite (SioConfig::LogicalDeviceSelect, LogicalDevice);
  return SioRead (SioConfig::Activate) == SioActiveValue;
}
}  // namespace

extern "C" RETURN_STATUS EFIAPI
PlatformHookSerialPortInitialize (VOID)
{
  UINT32 WindowBase = PciCf8Read32 (SidebandWindowBaseReg) & SidebandWindowBaseMask;
  if (SidebandWindowPresent (WindowBase)) {
    CopyDecodeToSideband (WindowBase);
  }

  // The bridge register is written whole, without reading it first.
  PciCf8Write32 (LpcIoDecodeReg, ((UINT32)LpcIoEnables << 16) | LpcIoDecodeRanges);

  // Both probes run before the decision, so each device is asked once.
  BOOLEAN UartAActive = SioDeviceActive (SioUartA);
  BOOLEAN UartBActive = SioDeviceActive (SioUartB);
  if (UartAActive || UartBActive) {
    // Someone set the UARTs up already; logical device 2 stays selected.
    return RETURN_SUCCESS;
  }

  for (const SioRegisterWrite &Entry : SioUartSetupTable) {
    SioWrite (Entry.Register, Entry.Value);
  }

  return RETURN_SUCCESS;
}
