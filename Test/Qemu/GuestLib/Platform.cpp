/** @file
  The platform hardware the application drives directly: RTC CMOS, the
  breakpoint vector, the two legacy UARTs (read back only), PCI configuration
  mechanism 1, and QEMU's isa-debug-exit port.
**/
#include "QemuGuestLib.h"

#include <IndustryStandard/Ns16550.h>
#include <IndustryStandard/PciConfigMechanism1.h>
#include <IndustryStandard/RtcCmos.h>
#include <Register/QuorlaneCmos.h>
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Cpu.h>

namespace {
// isa-debug-exit: exit status 3 for a pass and 5 for a failure. A plain
// power-off (0), a QEMU error (1) and the runner's timeout (124) read
// differently again.
constexpr UINT8 DebugExitPass = 0x01;
constexpr UINT8 DebugExitFail = 0x02;

// At 9600 baud a 16-byte FIFO empties in under 20 ms; this many LSR reads
// take far longer under TCG, so a stuck transmitter cannot hang the run.
constexpr UINTN TemtPolls = 1000000;

EFI_GUID mCpuArchProtocolGuid = EFI_CPU_ARCH_PROTOCOL_GUID;

volatile UINTN  mBreakpoints;
BreakpointProbe mBreakpointProbe;

// Runs in the exception dispatcher of the firmware's CPU driver. int3 is a
// trap, so the saved RIP already points past it; counting is all there is
// to do before the dispatcher returns to the interrupted code.
VOID EFIAPI
OnBreakpoint (IN EFI_EXCEPTION_TYPE InterruptType, IN EFI_SYSTEM_CONTEXT SystemContext)
{
  (void)InterruptType;
  (void)SystemContext;
  mBreakpoints = mBreakpoints + 1;
  if (mBreakpointProbe != nullptr) {
    mBreakpointProbe ();
  }
}
}  // namespace

UINT8
CmosRead (IN UINT8 Index)
{
  IoWrite8 (RtcCmos::IndexPort, Index);
  return IoRead8 (RtcCmos::DataPort);
}

VOID
CmosWrite (IN UINT8 Index, IN UINT8 Value)
{
  IoWrite8 (RtcCmos::IndexPort, Index);
  IoWrite8 (RtcCmos::DataPort, Value);
}

VOID
SetCmosByte (IN UINT8 Index, IN UINT8 Value)
{
  CmosWrite (Index, Value);
  ReportLine ("INFO cmos-write 0x%02x 0x%02x", Index, Value);
}

VOID
SetCmosLevel (IN UINT32 Level)
{
  for (UINTN Byte = 0; Byte < ARRAY_SIZE (QuorlaneCmos::LevelBytes); Byte++) {
    SetCmosByte (QuorlaneCmos::LevelBytes[Byte], (UINT8)(Level >> (8 * Byte)));
  }
}

UINT32
ReadCmosLevel (VOID)
{
  UINT32 Level = 0;
  for (UINTN Byte = 0; Byte < ARRAY_SIZE (QuorlaneCmos::LevelBytes); Byte++) {
    Level |= (UINT32)CmosRead (QuorlaneCmos::LevelBytes[Byte]) << (8 * Byte);
  }

  return Level;
}

VOID
ReadUartSettings (IN UINT16 Base, OUT UINT8 *LineControl, OUT UINT16 *Divisor)
{
  // Flipping DLAB while a byte is still shifting out is harmless in QEMU but
  // not on real parts; wait for the driver's last byte either way.
  using namespace Ns16550;
  for (UINTN Poll = 0; Poll < TemtPolls && !Lsr::Temt.IsSet (IoRead8 (Base + Lsr::Offset)); Poll++) {
  }

  // DLL/DLM share offsets 0 and 1 with THR/IER while LCR.DLAB is set.
  UINT8 Line = IoRead8 (Base + Lcr::Offset);
  IoWrite8 (Base + Lcr::Offset, Lcr::Dlab.With (Line, 1));
  UINT8 Low  = IoRead8 (Base + Dll::Offset);
  UINT8 High = IoRead8 (Base + Dlm::Offset);
  IoWrite8 (Base + Lcr::Offset, Line);

  *LineControl = Line;
  *Divisor     = (UINT16)((High << 8) | Low);
}

VOID
ReportUartSettings (IN CONST CHAR8 *Fact)
{
  constexpr UINT16 Uarts[] = { Ns16550::LegacyCom1Base, Ns16550::LegacyCom2Base };
  for (UINT16 Uart : Uarts) {
    UINT8  LineControl = 0;
    UINT16 Divisor     = 0;
    ReadUartSettings (Uart, &LineControl, &Divisor);
    ReportLine ("INFO %a 0x%x lcr 0x%02x divisor %u", Fact, Uart, LineControl, Divisor);
  }
}

UINT32
PciCf8Read32 (IN UINT32 Address)
{
  UINT32 Saved = IoRead32 (PciConfig::AddressPort);
  IoWrite32 (PciConfig::AddressPort, Address);
  UINT32 Value = IoRead32 (PciConfig::DataPort);
  IoWrite32 (PciConfig::AddressPort, Saved);
  return Value;
}

VOID
SetBreakpointProbe (IN BreakpointProbe Probe OPTIONAL)
{
  mBreakpointProbe = Probe;
}

EFI_STATUS
CatchBreakpoints (VOID)
{
  EFI_CPU_ARCH_PROTOCOL *Cpu    = nullptr;
  EFI_STATUS             Status = gBS->LocateProtocol (&mCpuArchProtocolGuid, NULL, reinterpret_cast<VOID **> (&Cpu));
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
  IoWrite8 (QEMU_DEBUG_EXIT_PORT, Passed ? DebugExitPass : DebugExitFail);

  // Without the exit device (a machine set up by hand) the runner sees a plain
  // shutdown, which it does not take for a pass.
  gST->RuntimeServices->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  for (;;) {
    __asm__ __volatile__ ("cli\n\thlt" : : : "memory");
  }
}

VOID
PowerOffHalted (IN BOOLEAN Passed)
{
  IoWrite8 (QEMU_DEBUG_EXIT_PORT, Passed ? DebugExitPass : DebugExitFail);
  for (;;) {
    __asm__ __volatile__ ("cli\n\thlt" : : : "memory");
  }
}
