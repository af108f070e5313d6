/** @file
  The end point of the dispatched-boot benchmark: a UEFI application that
  the boot manager starts as \EFI\BOOT\BOOTX64.EFI. Its first act reads the
  time-stamp counter; it reports the value on the debugcon port (0xE9) as
    TSC <ticks>
  and ends QEMU through isa-debug-exit.

  Under `-icount shift=0,sleep=off` QEMU's TSC is the guest's virtual clock,
  counted from the reset: one tick per instruction executed, and a halted
  CPU's wait counted to its next timer without the host waiting. It is then the same in every boot of one image,
  whatever the host does meanwhile, and the difference between two images
  is the exact cost of what one of them adds.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLibHook.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>

extern "C" {
CONST CHAR8 *CONST  gEfiCallerBaseName = "BootExitApp";
}

namespace {
constexpr UINT16  DebugConPort  = 0xE9;
constexpr UINT16  DebugExitPort = 0xF4;
constexpr UINT8   DebugExitDone = 0x10;   // QEMU exits with (0x10 << 1) | 1 = 33

VOID
Report (CONST CHAR8 *Format, ...)
{
  CHAR8    Line[128];
  VA_LIST  Marker;
  VA_START (Marker, Format);
  UINTN  Length = AsciiVSPrint (Line, sizeof (Line) - 1, Format, Marker);
  VA_END (Marker);
  Line[Length++] = '\n';
  for (UINTN Index = 0; Index < Length; Index++) {
    IoWrite8 (DebugConPort, (UINT8)Line[Index]);
  }
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
BootExitEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  UINT64  Ticks = AsmReadTsc ();
  Report ("TSC %lu", Ticks);
  IoWrite8 (DebugExitPort, DebugExitDone);
  DisableInterrupts ();
  for (;;) {
    CpuSleep ();
  }
}

//
// The base libraries assert their arguments: a failed assertion is a fault
// of the bench, reported on the same channel. Messages are dropped.
//
extern "C" VOID EFIAPI
DebugHookPrint (IN CONST CHAR8 *Text)
{
  (void)Text;
}

extern "C" VOID EFIAPI
DebugHookAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  Report ("ERROR assertion %a(%u): %a", FileName, (UINT32)LineNumber, Description);
}
