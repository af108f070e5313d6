/** @file
  Port and memory-mapped I/O for the firmware image: in/out instructions and
  volatile accesses.
**/
#include <Library/IoLib.h>
#include <Library/DebugLib.h>

// Performs each port access as one in or out instruction and each memory-mapped access through a
// volatile pointer, so the compiler may not drop or merge them. Port numbers are cut to 16 bits,
// the width of the x86 port space. Writes return the value passed in, not a read-back from the
// device. The 16-bit and 32-bit accesses first assert natural alignment.
extern "C" UINT8 EFIAPI
IoRead8 (IN UINTN Port)
{
  UINT8 Value;
  // The memory clobber keeps the compiler from moving memory accesses across the port access.
  __asm__ __volatile__ ("inb %w1, %b0" : "=a"(Value) : "Nd"((UINT16)Port) : "memory");
  return Value;
}

extern "C" UINT8 EFIAPI
IoWrite8 (IN UINTN Port, IN UINT8 Value)
{
  __asm__ __volatile__ ("outb %b0, %w1" : : "a"(Value), "Nd"((UINT16)Port) : "memory");
  return Value;
}

extern "C" UINT16 EFIAPI
IoRead16 (IN UINTN Port)
{
  ASSERT ((Port & 1) == 0);
  UINT16 Value;
  __asm__ __volatile__ ("inw %w1, %w0" : "=a"(Value) : "Nd"((UINT16)Port) : "memory");
  return Value;
}

extern "C" UINT16 EFIAPI
IoWrite16 (IN UINTN Port, IN UINT16 Value)
{
  ASSERT ((Port & 1) == 0);
  __asm__ __volatile__ ("outw %w0, %w1" : : "a"(Value), "Nd"((UINT16)Port) : "memory");
  return Value;
}

extern "C" UINT32 EFIAPI
IoRead32 (IN UINTN Port)
{
  ASSERT ((Port & 3) == 0);
  UINT32 Value;
  __asm__ __volatile__ ("inl %w1, %0" : "=a"(Value) : "Nd"((UINT16)Port) : "memory");
  return Value;
}

extern "C" UINT32 EFIAPI
IoWrite32 (IN UINTN Port, IN UINT32 Value)
{
  ASSERT ((Port & 3) == 0);
  __asm__ __volatile__ ("outl %0, %w1" : : "a"(Value), "Nd"((UINT16)Port) : "memory");
  return Value;
}

extern "C" UINT8 EFIAPI
MmioRead8 (IN UINTN Address)
{
  return *(volatile UINT8 *)Address;
}

extern "C" UINT8 EFIAPI
MmioWrite8 (IN UINTN Address, IN UINT8 Value)
{
  *(volatile UINT8 *)Address = Value;
  return Value;
}

extern "C" UINT32 EFIAPI
MmioRead32 (IN UINTN Address)
{
  // Both low bits must be clear: 0x1004 passes, while 0x1006 & 3 is 2 and asserts.
  ASSERT ((Address & 3) == 0);
  return *(volatile UINT32 *)Address;
}

extern "C" UINT32 EFIAPI
MmioWrite32 (IN UINTN Address, IN UINT32 Value)
{
  ASSERT ((Address & 3) == 0);
  *(volatile UINT32 *)Address = Value;
  return Value;
}
