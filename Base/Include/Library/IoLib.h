/** @file
  Port and memory-mapped I/O. A hardware class: the firmware links the
  intrinsic instance (in/out instructions, volatile accesses), host tests link
  the simulated platform, which records every access in order.

  16- and 32-bit port accesses assert natural alignment of the port, as the
  bus cycles require; MMIO accesses assert natural alignment of the address.
**/
#ifndef IO_LIB_H_
#define IO_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

UINT8 EFIAPI  IoRead8 (IN UINTN Port);
UINT8 EFIAPI  IoWrite8 (IN UINTN Port, IN UINT8 Value);
UINT16 EFIAPI IoRead16 (IN UINTN Port);
UINT16 EFIAPI IoWrite16 (IN UINTN Port, IN UINT16 Value);
UINT32 EFIAPI IoRead32 (IN UINTN Port);
UINT32 EFIAPI IoWrite32 (IN UINTN Port, IN UINT32 Value);

UINT8 EFIAPI  MmioRead8 (IN UINTN Address);
UINT8 EFIAPI  MmioWrite8 (IN UINTN Address, IN UINT8 Value);
UINT32 EFIAPI MmioRead32 (IN UINTN Address);
UINT32 EFIAPI MmioWrite32 (IN UINTN Address, IN UINT32 Value);

BASE_EXTERN_C_END

#endif  // IO_LIB_H_
