/** @file
  Serial port library for the board's two legacy 16550 UARTs, COM1 at 0x3F8
  and COM2 at 0x2F8, driven as one console: both are programmed alike and
  every byte goes to both. The baud rate comes from bits 2:1 of CMOS byte
  0x6F, so a board can be switched without rebuilding.

  A UART that already runs at the wanted line settings and divisor is left
  alone (apart from the DLAB toggle needed to read its divisor), so firmware
  that set it up earlier keeps its FIFO and modem-control choices.

  A write does not wait for initialisation, and whether anything goes out is
  decided by the FIFO bits that the UART at the register base reports in IIR.
  The one thing kept between calls is how COM2 is fed: a COM2 found set up
  with its FIFOs off has a one-byte holding register, which a burst would
  overrun, so there each byte waits for THRE.
**/
#include <Library/SerialPortLib.h>
#include <IndustryStandard/Ns16550.h>
#include <Library/BaseLib.h>
#include <Library/CmosLib.h>
#include <Library/IoLib.h>
#include <Library/PciLib.h>
#include <Library/PcdLib.h>
#include <Library/PlatformHookLib.h>
#include <Register/QuorlaneCmos.h>

#include "DualUartSerialPortLibInternal.h"

Com2Feed mCom2Feed = Com2FeedUnknown;

namespace {
//
// Build settings: what a board may choose is the frame format and whether
// the FIFOs are on. The rest is what two legacy UARTs are, and the build
// stops on any other value rather than carry code for it.
//
constexpr UINT8 LineControl = FixedPcdGet8 (PcdSerialLineControl);
constexpr UINT8 FifoControl = FixedPcdGet8 (PcdSerialFifoControl);

// COM1 first, then COM2: the order in which they are programmed and fed.
constexpr UINTN  Com1    = Ns16550::LegacyCom1Base;
constexpr UINTN  Com2    = Ns16550::LegacyCom2Base;
constexpr UINT16 Uarts[] = { Com1, Com2 };  // legacy I/O port bases: 16 bits each

static_assert (!FixedPcdGetBool (PcdSerialUseMmio) && FixedPcdGet32 (PcdSerialRegisterStride) == 1,
               "legacy UARTs are I/O ports, one register a port");
// COM1's IIR decides whether a write goes out.
static_assert (FixedPcdGet64 (PcdSerialRegisterBase) == Com1, "the register base is COM1");
static_assert (!FixedPcdGetBool (PcdSerialUseHardwareFlowControl),
               "this instance drives the UARTs without flow control");
// PCI UARTs are not supported: their list must be empty (only the terminator).
static_assert ((UINT8)(_PCD_VALUE_PcdSerialPciDeviceInfo)[0] == 0xFF, "no PCI UARTs on this board");
// A 16750 takes FCR bit 5 (its 64-byte FIFO) only while LCR.DLAB is set, and
// a 16550A ignores it: a burst counting on 64 bytes would overrun the
// 16-byte FIFO of every UART that did not take it.
static_assert (!Ns16550::Fcr::Fifo64Byte.IsSet (FifoControl), "16-byte FIFOs: FCR bit 5 stays clear");

using Ns16550::Dll;
using Ns16550::Dlm;
using Ns16550::Fcr;
using Ns16550::Iir;
using Ns16550::Lcr;
using Ns16550::Lsr;
using Ns16550::Mcr;
using Ns16550::Thr;

// FIFOs on, both FIFOs cleared: the strict-mode reset, whatever the settings say.
constexpr UINT8 FcrEnableAndReset = Fcr::FifoEnable.Of (1) | Fcr::ClearReceive.Of (1) | Fcr::ClearTransmit.Of (1);
static_assert (FcrEnableAndReset == 0x07, "strict-mode FIFO reset");

// Bytes the transmit side takes after the transmitter has emptied.
constexpr UINTN TransmitBurst = Fcr::FifoEnable.IsSet (FifoControl) ? Ns16550::FifoDepth : 1;

//
// Baud rate: CMOS byte 0x6F bits 2:1.
//

constexpr UINT16
DivisorFor (UINT32 BaudRate)
{
  return (UINT16)(Ns16550::DivisorBase / BaudRate);
}

// Only the divisors are kept in the image, indexed by bits 2:1 of the CMOS byte.
constexpr UINT16 BaudDivisors[] = {
  DivisorFor (QuorlaneCmos::BaudRates[0]),
  DivisorFor (QuorlaneCmos::BaudRates[1]),
  DivisorFor (QuorlaneCmos::BaudRates[2]),
  DivisorFor (QuorlaneCmos::BaudRates[3]),
};
static_assert (ARRAY_SIZE (BaudDivisors) == ARRAY_SIZE (QuorlaneCmos::BaudRates), "a divisor per rate");
static_assert (BaudDivisors[0] == 1 && BaudDivisors[2] == 6 && BaudDivisors[3] == 12, "baud divisors");

//
// Chipset probe: this byte reads 4 on chipsets whose UARTs need their FIFOs
// reset before each write and must report full 16550A FIFOs.
//
constexpr UINTN StrictFifoProbe      = PCI_LIB_ADDRESS (0, 0, 0, 0xFC);
constexpr UINT8 StrictFifoProbeValue = 4;

}  // namespace

UINT8
DualUartSerialPort::SerialPortReadRegister (UINTN Base, UINTN Offset)
{
  return IoRead8 (Base + Offset);
}

VOID
DualUartSerialPort::SerialPortWriteRegister (UINTN Base, UINTN Offset, UINT8 Value)
{
  IoWrite8 (Base + Offset, Value);
}

namespace {
using DualUartSerialPort::ReadUart;
using DualUartSerialPort::WriteUart;

UINT16
SelectedDivisor (VOID)
{
  return BaudDivisors[QuorlaneCmos::BaudBits.Get (CmosRead8 (QuorlaneCmos::BaudByte))];
}

VOID
WaitForTransmitterIdle (UINTN Base)
{
  while (!Lsr::TransmitterIdle.IsFull (ReadUart<Lsr> (Base))) {
  }
}

VOID
WaitForTransmitterEmpty (UINTN Base)
{
  while (!Lsr::Temt.IsSet (ReadUart<Lsr> (Base))) {
  }
}

VOID
WaitForHoldingRegisterEmpty (UINTN Base)
{
  while (!Lsr::Thre.IsSet (ReadUart<Lsr> (Base))) {
  }
}

// The divisor latch sits under THR and IER: reading it means setting DLAB
// and clearing it again, whatever else is found.
UINT16
ReadDivisor (UINTN Base)
{
  WriteUart<Lcr> (Base, Lcr::Dlab.With (ReadUart<Lcr> (Base), 1));
  UINT8 High = ReadUart<Dlm> (Base);
  UINT8 Low  = ReadUart<Dll> (Base);
  WriteUart<Lcr> (Base, Lcr::Dlab.With (ReadUart<Lcr> (Base), 0));
  return (UINT16)((High << 8) | Low);
}

BOOLEAN
UartAlreadySetUp (UINTN Base, UINT16 Divisor)
{
  BOOLEAN LineMatches = Lcr::LineSettings.Get (ReadUart<Lcr> (Base)) == Lcr::LineSettings.Get (LineControl);
  // Read even when the line settings differ: the access pattern stays the same.
  UINT16 Current = ReadDivisor (Base);
  return LineMatches && Current == Divisor;
}

VOID
ProgramUart (UINTN Base, UINT16 Divisor)
{
  WriteUart<Lcr> (Base, Lcr::Dlab.Of (1));
  WriteUart<Dlm> (Base, (UINT8)(Divisor >> 8));
  WriteUart<Dll> (Base, (UINT8)(Divisor & 0xFF));
  WriteUart<Lcr> (Base, Lcr::LineSettings.Of (LineControl));
  WriteUart<Fcr> (Base, 0x00);
  WriteUart<Fcr> (Base, FifoControl & Fcr::FifoEnable.Mask ());
  WriteUart<Mcr> (Base, 0x00);
}

BOOLEAN
StrictFifoMode (VOID)
{
  return PciRead8 (StrictFifoProbe) == StrictFifoProbeValue;
}

// A UART without FIFOs would drop most of a burst. In strict mode only both
// bits count: 0x80 alone is the original 16550, whose FIFOs are unusable.
BOOLEAN
FifosUsable (UINTN Base, BOOLEAN Strict)
{
  UINT8 Identification = ReadUart<Iir> (Base);
  if (!Iir::FifosEnabled.IsSet (Identification)) {
    return FALSE;
  }

  return !Strict || Iir::FifosEnabled.IsFull (Identification);
}

// Initialisation knows how COM2 is fed; a write made before it asks COM2.
BOOLEAN
Com2Paced (VOID)
{
  if (mCom2Feed == Com2FeedUnknown) {
    return !FifosUsable (Com2, FALSE);
  }

  return mCom2Feed == Com2FeedPaced;
}

VOID
SendToBothUarts (UINT8 Byte, BOOLEAN PaceCom2)
{
  // Without flow control a UART always takes the next byte.
  WriteUart<Thr> (Com1, Byte);
  if (PaceCom2) {
    // COM1 keeps its burst: it drains at the same line rate as COM2.
    WaitForHoldingRegisterEmpty (Com2);
  }

  WriteUart<Thr> (Com2, Byte);
}
}  // namespace

extern "C" RETURN_STATUS EFIAPI
SerialPortInitialize (VOID)
{
  RETURN_STATUS Status = PlatformHookSerialPortInitialize ();
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  UINT16 Divisor = SelectedDivisor ();
  for (UINTN Uart : Uarts) {
    if (UartAlreadySetUp (Uart, Divisor)) {
      if (Uart == Com2) {
        // Its FIFO settings stay as firmware chose them: feed it to match.
        mCom2Feed = FifosUsable (Com2, FALSE) ? Com2FeedBurst : Com2FeedPaced;
      }

      continue;
    }

    // Changing the divisor or resetting the FIFOs would garble or drop what
    // is still going out.
    WaitForTransmitterIdle (Uart);
    ProgramUart (Uart, Divisor);
    if (Uart == Com2) {
      mCom2Feed = Com2FeedBurst;
    }
  }

  return RETURN_SUCCESS;
}

extern "C" UINTN EFIAPI
SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes)
{
  if (Buffer == NULL) {
    return 0;
  }

  CONST UINTN Base   = Com1;
  BOOLEAN     Strict = StrictFifoMode ();

  if (NumberOfBytes == 0) {
    // Flush: both UARTs drain completely.
    for (UINTN Uart : Uarts) {
      WaitForTransmitterIdle (Uart);
    }

    return 0;
  }

  if (Strict) {
    // The reset clears the transmit FIFO: let what an earlier write left
    // there go out first, so no debug text is lost.
    WaitForTransmitterEmpty (Base);
    WriteUart<Fcr> (Base, FcrEnableAndReset);
  }

  UINTN Sent = 0;
  while (Sent < NumberOfBytes) {
    if (!FifosUsable (Base, Strict)) {
      // What went out before this burst did go out: count it.
      return Sent;
    }

    BOOLEAN PaceCom2 = Com2Paced ();

    // An empty transmitter takes a whole burst without a byte being dropped.
    for (UINTN Uart : Uarts) {
      WaitForTransmitterEmpty (Uart);
    }

    for (UINTN InBurst = 0; InBurst < TransmitBurst && Sent < NumberOfBytes; InBurst++, Sent++) {
      SendToBothUarts (Buffer[Sent], PaceCom2);
    }
  }

  return NumberOfBytes;
}
