// Host instance of the CPU operations of BaseLib: the interrupt flag and int3
// are the simulated platform's.
#include <Library/BaseLib.h>

#include "SimPlatform.h"

using Sim::Platform;

extern "C" VOID EFIAPI
CpuBreakpoint (VOID)
{
  Platform::Current ().Breakpoint ();
}
extern "C" VOID EFIAPI
EnableInterrupts (VOID)
{
  Platform::Current ().SetInterrupts (true);
}
extern "C" VOID EFIAPI
DisableInterrupts (VOID)
{
  Platform::Current ().SetInterrupts (false);
}
extern "C" BOOLEAN EFIAPI
GetInterruptState (VOID)
{
  return Platform::Current ().InterruptsEnabled () ? TRUE : FALSE;
}

extern "C" BOOLEAN EFIAPI
SaveAndDisableInterrupts (VOID)
{
  BOOLEAN Previous = GetInterruptState ();
  DisableInterrupts ();
  return Previous;
}

extern "C" BOOLEAN EFIAPI
SetInterruptState (IN BOOLEAN InterruptState)
{
  Platform::Current ().SetInterrupts (InterruptState != FALSE);
  return InterruptState;
}
