/** @file
  The platform hardware the application drives directly: RTC CMOS, the
  breakpoint vector, and QEMU's isa-debug-exit port.
**/
#include "QemuTestApp.h"

#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Cpu.h>

namespace {
constexpr UINTN  kCmosIndexPort = 0x70;
constexpr UINTN  kCmosDataPort  = 0x71;

// isa-debug-exit: writing V ends QEMU with exit status (V << 1) | 1, so
// these give 3 for a pass and 5 for a failure. A plain power-off (0), a
// QEMU error (1) and the runner's timeout (124) read differently again.
constexpr UINTN  kDebugExitPort = 0xF4;
constexpr UINT8  kDebugExitPass = 0x01;
constexpr UINT8  kDebugExitFail = 0x02;

EFI_GUID  mCpuArchProtocolGuid = EFI_CPU_ARCH_PROTOCOL_GUID;

volatile UINTN  mBreakpoints;

// Runs in the exception dispatcher of the firmware's CPU driver. int3 is a
// trap, so the saved RIP already points past it; counting is all there is
// to do before the dispatcher returns to the interrupted code.
VOID EFIAPI
OnBreakpoint (IN EFI_EXCEPTION_TYPE InterruptType, IN EFI_SYSTEM_CONTEXT SystemContext)
{
  (void)InterruptType;
  (void)SystemContext;
  mBreakpoints = mBreakpoints + 1;
}
}  // namespace

UINT8
CmosRead (IN UINT8 Index)
{
  IoWrite8 (kCmosIndexPort, Index);
  return IoRead8 (kCmosDataPort);
}

VOID
CmosWrite (IN UINT8 Index, IN UINT8 Value)
{
  IoWrite8 (kCmosIndexPort, Index);
  IoWrite8 (kCmosDataPort, Value);
}

EFI_STATUS
CatchBreakpoints (VOID)
{
  EFI_CPU_ARCH_PROTOCOL  *Cpu   = nullptr;
  EFI_STATUS             Status = gBS->LocateProtocol (&mCpuArchProtocolGuid, NULL, reinterpret_cast<VOID **>(&Cpu));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Cpu->RegisterInterruptHandler (Cpu, EXCEPT_X64_BREAKPOINT, OnBreakpoint);
  if (Status == EFI_ALREADY_STARTED) {
    // Someone else watches the vector (a debug agent): this run needs it.
    Cpu->RegisterInterruptHandler (Cpu, EXCEPT_X64_BREAKPOINT, nullptr);
    Status = Cpu->RegisterInterruptHandler (Cpu, EXCEPT_X64_BREAKPOINT, OnBreakpoint);
  }

  return Status;
}

UINTN
BreakpointCount (VOID)
{
  return mBreakpoints;
}

VOID
PowerOff (IN BOOLEAN Passed)
{
  IoWrite8 (kDebugExitPort, Passed ? kDebugExitPass : kDebugExitFail);

  // Without the exit device (a machine set up by hand) the runner sees a plain
  // shutdown, which it does not take for a pass.
  gST->RuntimeServices->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  for (;;) {
    __asm__ __volatile__ ("cli\n\thlt" : : : "memory");
  }
}
