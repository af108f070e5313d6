/** @file
  PCI configuration access through mechanism 1: the address goes to port
  0xCF8, the data moves through port 0xCFC plus the byte offset (the byte
  lane within the dword that 0xCF8 selects).

  The pair runs with interrupts disabled and the previous 0xCF8 value put
  back, so that an interrupt handler using the same pair neither moves our
  address between the two accesses nor finds its own address changed.
**/
#include <Library/PciLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/DebugLib.h>

namespace {
using PciConfig::LibAddress;

// Mechanism 1 has no extended registers: register bits 11:8 must be clear.
constexpr UINTN ValidCf8LibAddressBits =
  (LibAddress::Bus.Mask () | LibAddress::Device.Mask () | LibAddress::Function.Mask () | LibAddress::Register.Mask ()) &
  ~(UINTN)0xF00;
static_assert (ValidCf8LibAddressBits == 0x0FFFF0FF, "bus, device, function, register 7:0");
}  // namespace

extern "C" UINT8 EFIAPI
PciRead8 (IN UINTN Address)
{
  ASSERT ((Address & ~ValidCf8LibAddressBits) == 0);

  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  UINT32  SavedAddress   = IoRead32 (PciConfig::AddressPort);

  IoWrite32 (PciConfig::AddressPort, PciConfig::Cf8AddressOfLibAddress (Address));
  UINT8 Value = IoRead8 (PciConfig::DataPort + (Address & 3));

  IoWrite32 (PciConfig::AddressPort, SavedAddress);
  SetInterruptState (InterruptState);
  return Value;
}

extern "C" UINT8 EFIAPI
PciWrite8 (IN UINTN Address, IN UINT8 Value)
{
  ASSERT ((Address & ~ValidCf8LibAddressBits) == 0);

  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  UINT32  SavedAddress   = IoRead32 (PciConfig::AddressPort);

  IoWrite32 (PciConfig::AddressPort, PciConfig::Cf8AddressOfLibAddress (Address));
  IoWrite8 (PciConfig::DataPort + (Address & 3), Value);

  IoWrite32 (PciConfig::AddressPort, SavedAddress);
  SetInterruptState (InterruptState);
  return Value;
}
