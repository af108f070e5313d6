/** @file
  Serial port library that sends nothing: for modules built without a
  console.
**/
#include <Library/SerialPortLib.h>

extern "C" RETURN_STATUS EFIAPI
SerialPortInitialize (VOID)
{
  return RETURN_SUCCESS;
}

extern "C" UINTN EFIAPI
SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes)
{
  return Buffer == NULL ? 0 : NumberOfBytes;
}
