// 16550A UART model: registers, transmit FIFO and shift register on the
// virtual clock.
#include "Uart16550.h"

namespace Sim {
namespace {
using namespace Ns16550;
}  // namespace

Uart16550::Uart16550 (Platform &Board, UINT16 Base) : mBoard (Board), mBase (Base), mNowNs (Board.NowNs)
{
  Board.MapIo (Base, 8, *this);
}

void
Uart16550::Preset (const Settings &State)
{
  mLcr          = State.Lcr;
  mDivisor      = State.Divisor;
  mFifosEnabled = State.FifosEnabled;
  mMcr          = State.Mcr;
  mIer          = State.Ier;
  mLastFcr      = Fcr::FifoEnable.Of (State.FifosEnabled);
}

void
Uart16550::Transmit (UINT8 Byte)
{
  if (!mShifting && mQueue.empty ()) {
    // The holding register hands an idle shift register its byte at once.
    StartShifting (Byte, mNowNs);
  } else if (mQueue.size () < Capacity ()) {
    mQueue.push_back (Byte);
  } else {
    Lost.push_back (Byte);
  }
}

void
Uart16550::Drain ()
{
  if (Idle ()) {
    return;
  }

  UINT64 Remaining = (mShiftEndNs > mNowNs ? mShiftEndNs - mNowNs : 0) + mQueue.size () * ByteTimeNs ();
  mBoard.AdvanceTime (Remaining);
}

std::string
Uart16550::WireText () const
{
  std::string Text;
  for (const WireByte &B : Wire) {
    Text.push_back ((char)B.Value);
  }

  return Text;
}

UINT64
Uart16550::ByteTimeNs () const
{
  // A divisor of 0 divides by 65536 on the common parts.
  UINT64 Divisor = mDivisor == 0 ? 65536 : mDivisor;
  UINT64 Scaled  = kBitsPerByte * 16 * Divisor * 1'000'000'000ULL;
  return (Scaled + ClockHz - 1) / ClockHz;
}

void
Uart16550::StartShifting (UINT8 Byte, UINT64 AtNs)
{
  mShifting     = true;
  mShiftByte    = Byte;
  mShiftStartNs = AtNs;
  mShiftEndNs   = AtNs + ByteTimeNs ();
  mShiftGarbled = false;
}

void
Uart16550::Advance (UINT64 NowNs)
{
  while (mShifting && mShiftEndNs <= NowNs) {
    Wire.push_back ({ mShiftByte, mShiftStartNs, mShiftEndNs, mShiftGarbled });
    mShifting = false;
    if (!mQueue.empty ()) {
      // The next frame follows the stop bit without a gap.
      UINT8 Next = mQueue.front ();
      mQueue.pop_front ();
      StartShifting (Next, mShiftEndNs);
    }
  }

  mNowNs = NowNs;
}

void
Uart16550::ClearTransmitQueue ()
{
  Discarded.insert (Discarded.end (), mQueue.begin (), mQueue.end ());
  mQueue.clear ();
}

void
Uart16550::LineSettingsChanged ()
{
  if (mShifting) {
    mShiftGarbled = true;
  }
}

void
Uart16550::WriteFifoControl (UINT8 Value)
{
  FcrWrites++;
  mLastFcr    = Value;
  bool Enable = Fcr::FifoEnable.IsSet (Value);
  if (Enable != mFifosEnabled) {
    // Switching FIFO mode clears both FIFOs.
    ClearTransmitQueue ();
    mFifosEnabled = Enable;
    return;
  }

  // The reset bits act only while FIFOs are (and stay) enabled.
  if (Enable && Fcr::ClearTransmit.IsSet (Value)) {
    ClearTransmitQueue ();
  }
}

UINT8
Uart16550::ReadRegister (UINT8 Offset) const
{
  switch (Offset) {
    case Rbr::Offset:
      return Dlab () ? (UINT8)(mDivisor & 0xFF) : 0x00;  // no received data
    case Ier::Offset:
      return Dlab () ? (UINT8)(mDivisor >> 8) : (UINT8)(mIer & Ier::Used.Mask ());
    case Iir::Offset:
      return Iir::FifosEnabled.Of (mFifosEnabled ? 0x3 : 0x0) | Iir::NoInterruptPending.Of (1);
    case Lcr::Offset:
      return mLcr;
    case Mcr::Offset:
      return mMcr & Mcr::Used.Mask ();
    case Lsr::Offset:
      return Lsr::Thre.Of (mQueue.empty ()) | Lsr::Temt.Of (Idle ());
    case Msr::Offset:
      return Msr;
    default:
      return mScr;
  }
}

UINT64
Uart16550::Read (UINT64 Offset, UINT8 Width)
{
  (void)Width;
  UINT8 Value = ReadRegister ((UINT8)Offset);
  return ReadOverride ? ReadOverride ((UINT8)Offset, Value) : Value;
}

void
Uart16550::Write (UINT64 Offset, UINT8 Width, UINT64 Value)
{
  (void)Width;
  UINT8 Byte = (UINT8)Value;
  switch (Offset) {
    case Thr::Offset:
      if (Dlab ()) {
        if ((mDivisor & 0xFF) != Byte) {
          mDivisor = (UINT16)((mDivisor & 0xFF00) | Byte);
          LineSettingsChanged ();
        }
      } else {
        Transmit (Byte);
      }

      break;
    case Ier::Offset:
      if (Dlab ()) {
        if ((mDivisor >> 8) != Byte) {
          mDivisor = (UINT16)((mDivisor & 0x00FF) | (Byte << 8));
          LineSettingsChanged ();
        }
      } else {
        mIer = Byte & Ier::Used.Mask ();
      }

      break;
    case Fcr::Offset:
      WriteFifoControl (Byte);
      break;
    case Lcr::Offset:
      // DLAB and break aside, the frame format of the byte on the line changes.
      if (Lcr::LineSettings.IsSet (mLcr ^ Byte)) {
        LineSettingsChanged ();
      }

      mLcr = Byte;
      break;
    case Mcr::Offset:
      mMcr = Byte & Mcr::Used.Mask ();
      break;
    case Scr::Offset:
      mScr = Byte;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
}

}  // namespace Sim
