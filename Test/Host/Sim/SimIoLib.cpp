// Host instance of IoLib: every access goes to the simulated platform.
#include <Library/IoLib.h>
#include <Library/DebugLib.h>

#include "SimPlatform.h"

using Sim::Platform;

extern "C" UINT8 EFIAPI
IoRead8 (IN UINTN Port)
{
  // The second argument is the width in bytes, which the platform uses to mask the value and to
  // fill the log entry.
  return (UINT8)Platform::Current ().IoRead (Port, 1);
}
extern "C" UINT8 EFIAPI
IoWrite8 (IN UINTN Port, IN UINT8 Value)
{
  Platform::Current ().IoWrite (Port, 1, Value);
  // Returns the argument, not a read back, so one write makes exactly one entry in the platform's
  // log.
  return Value;
}

extern "C" UINT16 EFIAPI
IoRead16 (IN UINTN Port)
{
  ASSERT ((Port & 1) == 0);
  return (UINT16)Platform::Current ().IoRead (Port, 2);
}

extern "C" UINT16 EFIAPI
IoWrite16 (IN UINTN Port, IN UINT16 Value)
{
  ASSERT ((Port & 1) == 0);
  Platform::Current ().IoWrite (Port, 2, Value);
  return Value;
}

extern "C" UINT32 EFIAPI
IoRead32 (IN UINTN Port)
{
  // The low two bits must be clear, so a dword access starts on a multiple of 4: 0xCF8 passes,
  // 0xCFA does not.
  ASSERT ((Port & 3) == 0);
  return (UINT32)Platform::Current ().IoRead (Port, 4);
}

extern "C" UINT32 EFIAPI
IoWrite32 (IN UINTN Port, IN UINT32 Value)
{
  ASSERT ((Port & 3) == 0);
  Platform::Current ().IoWrite (Port, 4, Value);
  return Value;
}

extern "C" UINT8 EFIAPI
MmioRead8 (IN UINTN Address)
{
  // MMIO is looked up in a separate mapping list, so a port and a memory address with the same
  // number don't collide.
  return (UINT8)Platform::Current ().MmioRead (Address, 1);
}
extern "C" UINT8 EFIAPI
MmioWrite8 (IN UINTN Address, IN UINT8 Value)
{
  Platform::Current ().MmioWrite (Address, 1, Value);
  return Value;
}

extern "C" UINT32 EFIAPI
MmioRead32 (IN UINTN Address)
{
  ASSERT ((Address & 3) == 0);
  return (UINT32)Platform::Current ().MmioRead (Address, 4);
}

extern "C" UINT32 EFIAPI
MmioWrite32 (IN UINTN Address, IN UINT32 Value)
{
  ASSERT ((Address & 3) == 0);
  Platform::Current ().MmioWrite (Address, 4, Value);
  return Value;
}
