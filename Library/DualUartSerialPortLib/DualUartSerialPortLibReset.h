/** @file
  Puts the serial port library back as the image loader leaves it: how COM2
  is fed not yet known. Every host test, fuzz run and benchmark boot that
  runs the library starts here. Host-only: no firmware source includes it.
**/
#ifndef DUAL_UART_SERIAL_PORT_LIB_RESET_H_
#define DUAL_UART_SERIAL_PORT_LIB_RESET_H_

#include "DualUartSerialPortLibInternal.h"

inline void
ResetDualUartSerialPortLib ()
{
  mCom2Feed = Com2FeedUnknown;
}

#endif  // DUAL_UART_SERIAL_PORT_LIB_RESET_H_
