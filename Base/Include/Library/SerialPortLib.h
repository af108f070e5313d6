/** @file
  Serial port library class: the sink of all debug output.
**/
#ifndef SERIAL_PORT_LIB_H_
#define SERIAL_PORT_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

/// Prepares the serial hardware for output.
RETURN_STATUS EFIAPI SerialPortInitialize (VOID);

/// Writes NumberOfBytes bytes of Buffer. NumberOfBytes 0 drains the hardware.
/// Returns the number of bytes written as the instance defines it.
UINTN EFIAPI SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes);

BASE_EXTERN_C_END

#endif  // SERIAL_PORT_LIB_H_
