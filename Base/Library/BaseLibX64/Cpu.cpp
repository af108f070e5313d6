/** @file
  x86-64 CPU operations for the firmware image: breakpoint, interrupt flag,
  time-stamp counter and halt.
**/
#include <Library/BaseLib.h>

namespace {
// The interrupt flag is bit 9 of RFLAGS, mask 0x200.
constexpr UINT64 RflagsInterruptEnable = 1ULL << 9;

UINT64
ReadRflags ()
{
  UINT64 Flags;
  __asm__ __volatile__ ("pushfq\n\tpopq %0" : "=r"(Flags) : : "memory");
  return Flags;
}
}  // namespace

extern "C" VOID EFIAPI
CpuBreakpoint (VOID)
{
  __asm__ __volatile__ ("int3" : : : "memory");
}

extern "C" VOID EFIAPI
EnableInterrupts (VOID)
{
  __asm__ __volatile__ ("sti" : : : "memory");
}

extern "C" VOID EFIAPI
DisableInterrupts (VOID)
{
  __asm__ __volatile__ ("cli" : : : "memory");
}

extern "C" BOOLEAN EFIAPI
GetInterruptState (VOID)
{
  return (ReadRflags () & RflagsInterruptEnable) != 0 ? TRUE : FALSE;
}

extern "C" BOOLEAN EFIAPI
SaveAndDisableInterrupts (VOID)
{
  // Read before cli clears the flag. Handing the result to SetInterruptState lets an inner guarded
  // section end with interrupts still off for the outer one.
  BOOLEAN InterruptState = GetInterruptState ();
  DisableInterrupts ();
  return InterruptState;
}

extern "C" BOOLEAN EFIAPI
SetInterruptState (IN BOOLEAN InterruptState)
{
  if (InterruptState) {
    EnableInterrupts ();
  } else {
    DisableInterrupts ();
  }

  return InterruptState;
}

extern "C" UINT64 EFIAPI
AsmReadTsc (VOID)
{
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__ ("rdtsc" : "=a"(Low), "=d"(High));
  // rdtsc splits the count across EDX:EAX. High is widened first, because shifting a 32-bit value
  // by 32 is undefined.
  return ((UINT64)High << 32) | Low;
}

extern "C" VOID EFIAPI
CpuSleep (VOID)
{
  // With interrupts disabled, a maskable interrupt does not end the halt.
  __asm__ __volatile__ ("hlt" : : : "memory");
}
