/** @file
  RTC CMOS reads and writes through ports 0x70/0x71, each index/data pair
  guarded against interruption.
**/
#include <Library/CmosLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <IndustryStandard/RtcCmos.h>

namespace {

using RtcCmos::IndexRegister;

// The index port value that selects Index and keeps the NMI mask as the
// port reads back. Called with interrupts off, inside the pair.
UINT8
IndexKeepingNmi (UINT8 Index)
{
  UINT8 Found = IoRead8 (RtcCmos::IndexPort);
  return IndexRegister::NmiDisable.With (IndexRegister::Index.Of (Index), IndexRegister::NmiDisable.Get (Found));
}

}  // namespace

extern "C" UINT8 EFIAPI
CmosRead8 (IN UINT8 Index)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  // NMI stays unmasked: the index field alone is written.
  IoWrite8 (RtcCmos::IndexPort, IndexRegister::Index.Of (Index));
  UINT8 Value = IoRead8 (RtcCmos::DataPort);
  SetInterruptState (InterruptState);
  return Value;
}

extern "C" UINT8 EFIAPI
CmosRead8KeepNmi (IN UINT8 Index)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  IoWrite8 (RtcCmos::IndexPort, IndexKeepingNmi (Index));
  UINT8 Value = IoRead8 (RtcCmos::DataPort);
  SetInterruptState (InterruptState);
  return Value;
}

extern "C" UINT8 EFIAPI
CmosWrite8KeepNmi (IN UINT8 Index, IN UINT8 Value)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  IoWrite8 (RtcCmos::IndexPort, IndexKeepingNmi (Index));
  IoWrite8 (RtcCmos::DataPort, Value);
  SetInterruptState (InterruptState);
  return Value;
}
