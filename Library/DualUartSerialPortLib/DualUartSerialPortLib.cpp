/** @file
  Serial port library for the board's two legacy 16550 UARTs, COM1 at 0x3F8
  and COM2 at 0x2F8, driven as one console: both are programmed alike and
  every byte goes to both. The baud rate comes from bits 2:1 of CMOS byte
  0x6F, so a board can be switched without rebuilding.

  A UART that already runs at the wanted line settings and divisor is left
  alone (apart from the DLAB toggle needed to read its divisor), so firmware
  that set it up earlier keeps its FIFO and modem-control choices.

  The library keeps no state: a write does not wait for initialisation, and
  whether anything goes out is decided by the FIFO bits that the UART at the
  register base reports in IIR.
**/
#include <Library/SerialPortLib.h>
#include <Library/BaseLib.h>
#include <Library/CmosLib.h>
#include <Library/IoLib.h>
#include <Library/PciLib.h>
#include <Library/PcdLib.h>
#include <Library/PlatformHookLib.h>

namespace {
//
// Build settings.
//
constexpr UINTN    kRegisterBase    = FixedPcdGet64 (PcdSerialRegisterBase);
constexpr UINTN    kRegisterStride  = FixedPcdGet32 (PcdSerialRegisterStride);
constexpr BOOLEAN  kUseMmio         = FixedPcdGetBool (PcdSerialUseMmio);
constexpr UINT8    kLineControl     = FixedPcdGet8 (PcdSerialLineControl);
constexpr UINT8    kFifoControl     = FixedPcdGet8 (PcdSerialFifoControl);
constexpr UINTN    kExtendedTxFifo  = FixedPcdGet32 (PcdSerialExtendedTxFifoSize);

static_assert (!FixedPcdGetBool (PcdSerialUseHardwareFlowControl), "this instance drives the UARTs without flow control");
// PCI UARTs are not supported: their list must be empty (only the terminator).
static_assert ((UINT8)(_PCD_VALUE_PcdSerialPciDeviceInfo)[0] == 0xFF, "no PCI UARTs on this board");

// COM1 first, then COM2: the order in which they are programmed and fed.
constexpr UINTN  kCom1     = 0x3F8;
constexpr UINTN  kCom2     = 0x2F8;
constexpr UINTN  kUarts[]  = { kCom1, kCom2 };

//
// 16550 registers, as offsets in register units from a UART's base.
//
enum class UartRegister : UINTN {
  Thr = 0,   // transmit holding (write)
  Dll = 0,   // divisor latch low, while LCR.DLAB is set
  Dlm = 1,   // divisor latch high, while LCR.DLAB is set
  Iir = 2,   // interrupt identification (read)
  Fcr = 2,   // FIFO control (write)
  Lcr = 3,
  Mcr = 4,
  Lsr = 5,
};

constexpr UINT8  kLcrDlab             = 0x80;
constexpr UINT8  kLcrLineSettings     = 0x3F;   // data bits, stop bits, parity
constexpr UINT8  kIirFifosEnabled     = 0xC0;
constexpr UINT8  kFcrFifoEnable       = 0x01;
constexpr UINT8  kFcr64ByteFifo       = 0x20;
constexpr UINT8  kFcrEnableAndReset   = 0x07;   // FIFOs on, both FIFOs cleared
constexpr UINT8  kLsrThre             = 0x20;   // transmit holding register / FIFO empty
constexpr UINT8  kLsrTemt             = 0x40;   // ... and the shift register too

// Bytes the transmit side takes after the transmitter has emptied.
constexpr UINTN  kTransmitBurst = (kFifoControl & kFcrFifoEnable) == 0 ? 1
                                  : (kFifoControl & kFcr64ByteFifo) == 0 ? 16
                                  : kExtendedTxFifo;

//
// Baud rate: CMOS byte 0x6F bits 2:1. The UART clock is 1.8432 MHz, divided
// by 16 per bit: the divisor is 115200 / rate.
//
constexpr UINT8   kCmosBaudByte    = 0x6F;
constexpr UINT8   kCmosBaudMask    = 0x06;
constexpr UINT32  kDivisorBase     = 115200;

struct BaudSetting {
  UINT32    Rate;
  UINT16    Divisor;
};

constexpr BaudSetting  kBaudSettings[] = {   // indexed by (byte & 0x06) >> 1
  { 115200, kDivisorBase / 115200 },
  { 57600,  kDivisorBase / 57600  },
  { 19200,  kDivisorBase / 19200  },
  { 9600,   kDivisorBase / 9600   },
};
static_assert (kBaudSettings[2].Divisor == 6 && kBaudSettings[3].Divisor == 12, "baud divisors");

//
// Chipset probe: this byte reads 4 on chipsets whose UARTs need their FIFOs
// reset before each write and must report full 16550A FIFOs.
//
constexpr UINTN  kStrictFifoProbe      = PCI_LIB_ADDRESS (0, 0, 0, 0xFC);
constexpr UINT8  kStrictFifoProbeValue = 4;

UINT8
SerialPortReadRegister (UINTN Base, UINTN Offset)
{
  if constexpr (kUseMmio) {
    return MmioRead8 (Base + Offset * kRegisterStride);
  } else {
    return IoRead8 (Base + Offset * kRegisterStride);
  }
}

VOID
SerialPortWriteRegister (UINTN Base, UINTN Offset, UINT8 Value)
{
  if constexpr (kUseMmio) {
    MmioWrite8 (Base + Offset * kRegisterStride, Value);
  } else {
    IoWrite8 (Base + Offset * kRegisterStride, Value);
  }
}

UINT8
ReadUart (UINTN Base, UartRegister Register)
{
  return SerialPortReadRegister (Base, (UINTN)Register);
}

VOID
WriteUart (UINTN Base, UartRegister Register, UINT8 Value)
{
  SerialPortWriteRegister (Base, (UINTN)Register, Value);
}

// The UART whose IIR decides whether a write goes out. The PCI UART list is
// empty on this board, so it is the fixed base.
UINTN
GetSerialRegisterBase (VOID)
{
  return kRegisterBase;
}

// Without hardware flow control a UART always takes the next byte.
BOOLEAN
SerialPortWritable (UINTN Base)
{
  (void)Base;
  return TRUE;
}

UINT16
SelectedDivisor (VOID)
{
  return kBaudSettings[(CmosRead8 (kCmosBaudByte) & kCmosBaudMask) >> 1].Divisor;
}

VOID
WaitForTransmitterIdle (UINTN Base)
{
  while ((ReadUart (Base, UartRegister::Lsr) & (kLsrTemt | kLsrThre)) != (kLsrTemt | kLsrThre)) {
  }
}

VOID
WaitForTransmitterEmpty (UINTN Base)
{
  while ((ReadUart (Base, UartRegister::Lsr) & kLsrTemt) == 0) {
  }
}

VOID
WaitUntilWritable (UINTN Base)
{
  while (!SerialPortWritable (Base)) {
  }
}

// Either UART taking the byte is enough: one that holds its line back must
// not stop the console on the other.
VOID
WaitUntilEitherWritable (VOID)
{
  while (!SerialPortWritable (kCom1) && !SerialPortWritable (kCom2)) {
  }
}

// The divisor latch sits under THR and IER: reading it means setting DLAB
// and clearing it again, whatever else is found.
UINT16
ReadDivisor (UINTN Base)
{
  WriteUart (Base, UartRegister::Lcr, ReadUart (Base, UartRegister::Lcr) | kLcrDlab);
  UINT8  High = ReadUart (Base, UartRegister::Dlm);
  UINT8  Low  = ReadUart (Base, UartRegister::Dll);
  WriteUart (Base, UartRegister::Lcr, ReadUart (Base, UartRegister::Lcr) & (UINT8) ~kLcrDlab);
  return (UINT16)((High << 8) | Low);
}

BOOLEAN
UartAlreadySetUp (UINTN Base, UINT16 Divisor)
{
  BOOLEAN  LineMatches = (ReadUart (Base, UartRegister::Lcr) & kLcrLineSettings) == (kLineControl & kLcrLineSettings);
  // Read even when the line settings differ: the access pattern stays the same.
  UINT16   Current     = ReadDivisor (Base);
  return LineMatches && Current == Divisor;
}

VOID
ProgramUart (UINTN Base, UINT16 Divisor)
{
  WriteUart (Base, UartRegister::Lcr, kLcrDlab);
  WriteUart (Base, UartRegister::Dlm, (UINT8)(Divisor >> 8));
  WriteUart (Base, UartRegister::Dll, (UINT8)(Divisor & 0xFF));
  WriteUart (Base, UartRegister::Lcr, kLineControl & kLcrLineSettings);
  WriteUart (Base, UartRegister::Fcr, 0x00);
  WriteUart (Base, UartRegister::Fcr, kFifoControl & (kFcrFifoEnable | kFcr64ByteFifo));
  WriteUart (Base, UartRegister::Mcr, 0x00);
}

BOOLEAN
StrictFifoMode (VOID)
{
  return PciRead8 (kStrictFifoProbe) == kStrictFifoProbeValue;
}

// A UART without FIFOs would drop most of a burst. In strict mode only both
// bits count: 0x80 alone is the original 16550, whose FIFOs are unusable.
BOOLEAN
FifosUsable (UINTN Base, BOOLEAN Strict)
{
  UINT8  Fifos = ReadUart (Base, UartRegister::Iir) & kIirFifosEnabled;
  if (Fifos == 0) {
    return FALSE;
  }

  return !Strict || Fifos == kIirFifosEnabled;
}

VOID
SendToBothUarts (UINT8 Byte)
{
  WaitUntilEitherWritable ();
  WriteUart (kCom1, UartRegister::Thr, Byte);
  WriteUart (kCom2, UartRegister::Thr, Byte);
}
}  // namespace

extern "C" RETURN_STATUS EFIAPI
SerialPortInitialize (VOID)
{
  RETURN_STATUS  Status = PlatformHookSerialPortInitialize ();
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  UINT16  Divisor = SelectedDivisor ();
  for (UINTN Uart : kUarts) {
    if (UartAlreadySetUp (Uart, Divisor)) {
      continue;
    }

    // Changing the divisor or resetting the FIFOs would garble or drop what
    // is still going out.
    WaitForTransmitterIdle (Uart);
    ProgramUart (Uart, Divisor);
  }

  return RETURN_SUCCESS;
}

extern "C" UINTN EFIAPI
SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes)
{
  if (Buffer == NULL) {
    return 0;
  }

  UINTN    Base   = GetSerialRegisterBase ();
  BOOLEAN  Strict = StrictFifoMode ();

  if (NumberOfBytes == 0) {
    // Flush: both UARTs drain completely.
    for (UINTN Uart : kUarts) {
      WaitForTransmitterIdle (Uart);
    }

    for (UINTN Uart : kUarts) {
      WaitUntilWritable (Uart);
    }

    return 0;
  }

  if (Strict) {
    // The reset clears the transmit FIFO: let what an earlier write left
    // there go out first, so no debug text is lost.
    WaitForTransmitterEmpty (Base);
    WriteUart (Base, UartRegister::Fcr, kFcrEnableAndReset);
  }

  UINTN  Sent = 0;
  while (Sent < NumberOfBytes) {
    if (!FifosUsable (Base, Strict)) {
      // What went out before this burst did go out: count it.
      return Sent;
    }

    // An empty transmitter takes a whole burst without a byte being dropped.
    for (UINTN Uart : kUarts) {
      WaitForTransmitterEmpty (Uart);
    }

    for (UINTN InBurst = 0; InBurst < kTransmitBurst && Sent < NumberOfBytes; InBurst++, Sent++) {
      SendToBothUarts (Buffer[Sent]);
    }
  }

  return NumberOfBytes;
}
