/** @file
  Base library: the CPU operations this tree needs
  (breakpoint, interrupt state, time-stamp counter, halt). The CPU operations
  are a hardware class: the firmware links the x86-64 instance, host tests
  link the simulated one, which has no time-stamp counter or halt (no host
  code reads or waits on them).
**/
#ifndef BASE_LIB_H_
#define BASE_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

/// Raises a debugger breakpoint (int3); returns when the debugger resumes.
VOID EFIAPI CpuBreakpoint (VOID);

/// Disables interrupts and returns whether they were enabled before.
BOOLEAN EFIAPI SaveAndDisableInterrupts (VOID);

/// Enables or disables interrupts; returns InterruptState.
BOOLEAN EFIAPI SetInterruptState (IN BOOLEAN InterruptState);

/// TRUE when interrupts are enabled.
BOOLEAN EFIAPI GetInterruptState (VOID);

VOID EFIAPI EnableInterrupts (VOID);
VOID EFIAPI DisableInterrupts (VOID);

/// The CPU's time-stamp counter (rdtsc).
UINT64 EFIAPI AsmReadTsc (VOID);

/// Halts the CPU until the next interrupt (hlt); with interrupts off, for good.
VOID EFIAPI CpuSleep (VOID);

BASE_EXTERN_C_END

#endif  // BASE_LIB_H_
