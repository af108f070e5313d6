/** @file
  The serial port library's one piece of module state, how COM2 is fed, and
  its typed UART register accessors. Shared by the library and its host
  tests and fuzz target, which put the state back as the image loader leaves
  it between cases and check which registers the accessors take.
**/
#ifndef DUAL_UART_SERIAL_PORT_LIB_INTERNAL_H_
#define DUAL_UART_SERIAL_PORT_LIB_INTERNAL_H_

#include <Base.h>
#include <IndustryStandard/RegisterField.h>

/// How COM2 takes the bytes of a burst.
enum Com2Feed : UINT8 {
  Com2FeedUnknown = 0,  ///< before initialisation: COM2's IIR is asked per burst
  Com2FeedBurst,        ///< FIFOs on: a whole burst after the transmitter emptied
  Com2FeedPaced,        ///< FIFOs off: one byte per THRE
};

/// Set by SerialPortInitialize; Com2FeedUnknown in a freshly loaded image.
extern Com2Feed mCom2Feed;

namespace DualUartSerialPort {
/// A UART register at Base, Offset registers in: an I/O port, one register a
/// port.
UINT8 SerialPortReadRegister (UINTN Base, UINTN Offset);
VOID  SerialPortWriteRegister (UINTN Base, UINTN Offset, UINT8 Value);

/// Typed access by register, only in the register's direction (a 16550
/// register the CPU may not read has no ReadUart); inlined, so each is one
/// call of the accessor above.
template <ReadableRegister Register>
[[gnu::always_inline]] inline UINT8
ReadUart (UINTN Base)
{
  return SerialPortReadRegister (Base, Register::Offset);
}

template <WritableRegister Register>
[[gnu::always_inline]] inline VOID
WriteUart (UINTN Base, UINT8 Value)
{
  SerialPortWriteRegister (Base, Register::Offset, Value);
}
}  // namespace DualUartSerialPort

#endif  // DUAL_UART_SERIAL_PORT_LIB_INTERNAL_H_
