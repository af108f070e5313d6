// 16550A UART model: the transmit side as the console library sees it.
//
// Registers (offsets from the base): THR/RBR and DLL (DLAB), IER and DLM
// (DLAB), IIR/FCR, LCR, MCR, LSR, MSR, SCR. The transmitter is a shift
// register fed from a 16-byte FIFO (FIFOs enabled) or a one-byte holding
// register (FIFOs off); it shifts one frame of 10 bits (8N1) per byte at the
// programmed divisor, on the platform's virtual clock:
//   byte time = 10 * divisor * 16 / 1843200 s.
// LSR.THRE is set while the FIFO/holding register is empty, LSR.TEMT while
// the shift register is empty too. IIR shows 0xC0 in bits 7:6 while FIFOs
// are enabled and 0x01 (no interrupt pending) in bits 3:0.
//
// Every byte is accounted for: it reaches the wire (Wire, with its times),
// is written into a full FIFO (Lost), or is cleared unsent by a FIFO reset or
// a change of FIFO mode (Discarded). A byte whose frame format or divisor
// changes while it is being shifted out is marked Garbled on the wire.
//
// Receive, interrupts, modem lines and loopback are not modelled: RBR reads
// 0, MSR reads what the test sets, MCR is kept as written.
#ifndef SIM_UART16550_H_
#define SIM_UART16550_H_

#include "SimPlatform.h"

#include <IndustryStandard/Ns16550.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace Sim {

class Uart16550 : public Device {
public:
  static constexpr UINT64 kBitsPerByte = 10;  // start, 8 data, stop

  // The UART as earlier firmware left it. The default is the chip's reset
  // state, with divisor 12 (9600 baud) latched.
  struct Settings {
    UINT8  Lcr          = 0x00;
    UINT16 Divisor      = 12;
    bool   FifosEnabled = false;
    UINT8  Mcr          = 0x00;
    UINT8  Ier          = 0x00;
  };

  struct WireByte {
    UINT8  Value;
    UINT64 StartNs;  // start bit begins
    UINT64 EndNs;    // stop bit ends
    bool   Garbled;  // line settings changed while it was shifted out

    bool operator== (const WireByte &Other) const = default;
  };

  // Maps the UART at Base..Base+7 on Board, in its reset state.
  Uart16550 (Platform &Board, UINT16 Base);

  // Sets the registers without a bus access; drops nothing that is queued.
  void Preset (const Settings &State);

  // Queues a byte as an earlier THR write would have (not on the bus).
  void Transmit (UINT8 Byte);

  // Lets the virtual clock run until the transmitter is empty.
  void Drain ();

  // What happened to the bytes.
  std::vector<WireByte> Wire;
  std::vector<UINT8>    Lost;
  std::vector<UINT8>    Discarded;
  std::string           WireText () const;  // the wire bytes as text
  unsigned              FcrWrites = 0;

  // Present state.
  UINT16 Base () const { return mBase; }
  UINT8  Lcr () const { return mLcr; }
  UINT16 Divisor () const { return mDivisor; }
  bool   FifosEnabled () const { return mFifosEnabled; }
  UINT8  Mcr () const { return mMcr; }
  UINT8  LastFcr () const { return mLastFcr; }
  size_t Queued () const { return mQueue.size (); }  // in FIFO/holding register
  bool   Shifting () const { return mShifting; }
  bool   Idle () const { return !mShifting && mQueue.empty (); }
  UINT64 ByteTimeNs () const;

  // Modem status the MSR shows.
  UINT8 Msr = 0x00;

  // Replaces what a register read returns: called with the offset and the
  // value the model would give; returns the value the bus sees. For
  // scripted faults and fuzzing.
  std::function<UINT8 (UINT8 Offset, UINT8 Value)> ReadOverride;

  UINT64 Read (UINT64 Offset, UINT8 Width) override;
  void   Write (UINT64 Offset, UINT8 Width, UINT64 Value) override;
  void   Advance (UINT64 NowNs) override;

private:
  bool   Dlab () const { return Ns16550::Lcr::Dlab.IsSet (mLcr); }
  size_t Capacity () const { return mFifosEnabled ? Ns16550::FifoDepth : 1; }
  UINT8  ReadRegister (UINT8 Offset) const;
  void   WriteFifoControl (UINT8 Value);
  void   ClearTransmitQueue ();
  void   StartShifting (UINT8 Byte, UINT64 AtNs);
  void   LineSettingsChanged ();

  Platform         &mBoard;
  UINT16            mBase;
  UINT64            mNowNs;
  UINT8             mLcr          = 0x00;
  UINT16            mDivisor      = 12;
  bool              mFifosEnabled = false;
  UINT8             mMcr          = 0x00;
  UINT8             mIer          = 0x00;
  UINT8             mScr          = 0x00;
  UINT8             mLastFcr      = 0x00;
  std::deque<UINT8> mQueue;
  bool              mShifting     = false;
  UINT8             mShiftByte    = 0;
  UINT64            mShiftStartNs = 0;
  UINT64            mShiftEndNs   = 0;
  bool              mShiftGarbled = false;
};

}  // namespace Sim

#endif  // SIM_UART16550_H_
