/** @file
  The end point of the dispatched-boot benchmark: a UEFI application that
  the boot manager starts as \EFI\BOOT\BOOTX64.EFI and whose first act ends
  QEMU through isa-debug-exit, so that a boot's time is the firmware's time
  from reset to the boot manager (plus QEMU's own start and end, the same for
  every image).

  Under TCG the guest's time-stamp counter follows the host's and is not
  counted from the reset, so the bench times the QEMU process instead.
**/
#include <Uefi.h>

namespace {
constexpr UINT16  DebugExitPort = 0xF4;
constexpr UINT8   DebugExitDone = 0x10;   // QEMU exits with (0x10 << 1) | 1 = 33
}  // namespace

extern "C" EFI_STATUS EFIAPI
BootExitEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  __asm__ __volatile__ ("outb %0, %1" : : "a" (DebugExitDone), "Nd" (DebugExitPort));
  for (;;) {
    __asm__ __volatile__ ("cli\n\thlt");
  }
}
