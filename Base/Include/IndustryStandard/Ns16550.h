/** @file
  NS16550A-compatible UART registers, as offsets in register units from the
  UART's base, with their fields in datasheet order, and the PC/AT legacy
  COM port bases.

  Several registers share an offset: THR/RBR and IER are replaced by the
  divisor latch (DLL, DLM) while LCR.DLAB is set, and the write-only FCR sits
  under the read-only IIR. Each is its own type with its own direction, so
  the typed accessors reach the one that the access direction selects.
**/
#ifndef INDUSTRY_STANDARD_NS16550_H_
#define INDUSTRY_STANDARD_NS16550_H_

#include <IndustryStandard/RegisterField.h>

namespace Ns16550 {
using Field = RegisterField<UINT8>;

/// PC/AT legacy serial ports.
inline constexpr UINT16 LegacyCom1Base = 0x3F8;
inline constexpr UINT16 LegacyCom2Base = 0x2F8;
inline constexpr UINT16 RegisterCount  = 8;

/// The reference clock is 1.8432 MHz and each bit takes 16 clocks: the divisor
/// for a rate is DivisorBase / rate.
inline constexpr UINT32 ClockHz     = 1843200;
inline constexpr UINT32 DivisorBase = ClockHz / 16;
inline constexpr UINT32 FifoDepth   = 16;

struct Thr : WriteOnlyRegister<0> {};  ///< transmit holding, DLAB clear
struct Rbr : ReadOnlyRegister<0> {};   ///< receive buffer, DLAB clear
struct Dll : ReadWriteRegister<0> {};  ///< divisor latch low, DLAB set
struct Dlm : ReadWriteRegister<1> {};  ///< divisor latch high, DLAB set

/// Interrupt enable, DLAB clear.
struct Ier : ReadWriteRegister<1> {
  static constexpr Field ReceivedData { 0, 1 };
  static constexpr Field TransmitEmpty { 1, 1 };
  static constexpr Field LineStatus { 2, 1 };
  static constexpr Field ModemStatus { 3, 1 };
  static constexpr Field Used { 0, 4 };  ///< bits 7:4 read as zero
};

/// Interrupt identification.
struct Iir : ReadOnlyRegister<2> {
  static constexpr Field NoInterruptPending { 0, 1 };
  static constexpr Field InterruptId { 1, 3 };
  static constexpr Field FifosEnabled { 6, 2 };  ///< 0b11 16550A FIFOs on; 0b10 the original 16550's unusable FIFO
};

/// FIFO control.
struct Fcr : WriteOnlyRegister<2> {
  static constexpr Field FifoEnable { 0, 1 };
  static constexpr Field ClearReceive { 1, 1 };
  static constexpr Field ClearTransmit { 2, 1 };
  static constexpr Field DmaMode { 3, 1 };
  static constexpr Field Fifo64Byte { 5, 1 };  ///< 16750 extension
  static constexpr Field ReceiveTrigger { 6, 2 };
};

/// Line control.
struct Lcr : ReadWriteRegister<3> {
  static constexpr Field WordLength { 0, 2 };  ///< 0b11: 8 data bits
  static constexpr Field StopBits { 2, 1 };
  static constexpr Field ParityEnable { 3, 1 };
  static constexpr Field EvenParity { 4, 1 };
  static constexpr Field StickParity { 5, 1 };
  static constexpr Field Break { 6, 1 };
  static constexpr Field Dlab { 7, 1 };  ///< divisor latch access
  /// The frame format: data bits, stop bits and parity (bits 5:0).
  static constexpr Field LineSettings { 0, 6 };
};

/// Modem control.
struct Mcr : ReadWriteRegister<4> {
  static constexpr Field Dtr { 0, 1 };
  static constexpr Field Rts { 1, 1 };
  static constexpr Field Out1 { 2, 1 };
  static constexpr Field Out2 { 3, 1 };
  static constexpr Field Loopback { 4, 1 };
  static constexpr Field Used { 0, 5 };  ///< bits 7:5 read as zero
};

/// Line status (its write side is a factory test mode: never written).
struct Lsr : ReadOnlyRegister<5> {
  static constexpr Field DataReady { 0, 1 };
  static constexpr Field OverrunError { 1, 1 };
  static constexpr Field ParityError { 2, 1 };
  static constexpr Field FramingError { 3, 1 };
  static constexpr Field BreakInterrupt { 4, 1 };
  static constexpr Field Thre { 5, 1 };  ///< transmit holding register (or FIFO) empty
  static constexpr Field Temt { 6, 1 };  ///< ... and the shift register too
  static constexpr Field FifoError { 7, 1 };
  /// Both transmit bits: nothing left to send.
  static constexpr Field TransmitterIdle { 5, 2 };
};

struct Msr : ReadOnlyRegister<6> {};   ///< modem status
struct Scr : ReadWriteRegister<7> {};  ///< scratch

static_assert (Lcr::Dlab.Mask () == 0x80 && Lcr::LineSettings.Mask () == 0x3F, "LCR layout");
static_assert (Iir::FifosEnabled.Mask () == 0xC0, "IIR layout");
static_assert (Fcr::FifoEnable.Mask () == 0x01 && Fcr::ClearTransmit.Mask () == 0x04 && Fcr::Fifo64Byte.Mask () == 0x20,
               "FCR layout");
static_assert (Lsr::Thre.Mask () == 0x20 && Lsr::Temt.Mask () == 0x40 && Lsr::TransmitterIdle.Mask () == 0x60,
               "LSR layout");
static_assert (Mcr::Used.Mask () == 0x1F && Ier::Used.Mask () == 0x0F, "MCR and IER layout");
static_assert (DivisorBase == 115200, "1.8432 MHz reference clock");
}  // namespace Ns16550

#endif  // INDUSTRY_STANDARD_NS16550_H_
