/** @file
  PCI configuration reads through mechanism 1: the address goes to port
  0xCF8, the data comes from port 0xCFC plus the byte offset.

  The pair runs with interrupts disabled and the previous 0xCF8 value put
  back, so that an interrupt handler using the same pair neither moves our
  address between the two accesses nor finds its own address changed.
**/
#include <Library/PciLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/DebugLib.h>

namespace {
constexpr UINTN   kConfigAddressPort = 0xCF8;
constexpr UINTN   kConfigDataPort    = 0xCFC;
constexpr UINT32  kConfigEnable      = 0x80000000u;

// Bus 27:20, device 19:15, function 14:12, register 7:0; mechanism 1 has no
// extended registers, so bits 11:8 must be clear.
constexpr UINTN  kValidCf8AddressBits = 0x0FFFF0FF;

constexpr UINT32
ToCf8Address (UINTN Address)
{
  return (UINT32)(((Address >> 4) & 0x00FFFF00) | (Address & 0xFC)) | kConfigEnable;
}

static_assert (ToCf8Address (PCI_LIB_ADDRESS (0, 31, 1, 0x10)) == 0x8000F910, "bus 0 dev 31 fn 1 reg 0x10");
static_assert (ToCf8Address (PCI_LIB_ADDRESS (0, 0, 0, 0xFC)) == 0x800000FC, "bus 0 dev 0 fn 0 reg 0xFC");
}  // namespace

extern "C" UINT8 EFIAPI
PciRead8 (IN UINTN Address)
{
  ASSERT ((Address & ~kValidCf8AddressBits) == 0);

  BOOLEAN  InterruptState = SaveAndDisableInterrupts ();
  UINT32   SavedAddress   = IoRead32 (kConfigAddressPort);

  IoWrite32 (kConfigAddressPort, ToCf8Address (Address));
  UINT8  Value = IoRead8 (kConfigDataPort + (Address & 3));

  IoWrite32 (kConfigAddressPort, SavedAddress);
  SetInterruptState (InterruptState);
  return Value;
}
