/** @file
  The serial port library's one piece of module state: how COM2 is fed.
  Shared by the library and its host tests and fuzz target, which put it
  back as the image loader leaves it between cases.
**/
#ifndef DUAL_UART_SERIAL_PORT_LIB_INTERNAL_H_
#define DUAL_UART_SERIAL_PORT_LIB_INTERNAL_H_

#include <Base.h>

/// How COM2 takes the bytes of a burst.
enum Com2Feed : UINT8 {
  Com2FeedUnknown = 0,   ///< before initialisation: COM2's IIR is asked per burst
  Com2FeedBurst,         ///< FIFOs on: a whole burst after the transmitter emptied
  Com2FeedPaced,         ///< FIFOs off: one byte per THRE
};

/// Set by SerialPortInitialize; Com2FeedUnknown in a freshly loaded image.
extern Com2Feed  mCom2Feed;

#endif // DUAL_UART_SERIAL_PORT_LIB_INTERNAL_H_
