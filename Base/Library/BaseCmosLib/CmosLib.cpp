/** @file
  RTC CMOS reads through ports 0x70/0x71, each index/data pair guarded
  against interruption.
**/
#include <Library/CmosLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <IndustryStandard/RtcCmos.h>

extern "C" UINT8 EFIAPI
CmosRead8 (IN UINT8 Index)
{
  BOOLEAN  InterruptState = SaveAndDisableInterrupts ();
  // NMI stays unmasked: the index field alone is written.
  IoWrite8 (RtcCmos::IndexPort, RtcCmos::IndexRegister::Index.Of (Index));
  UINT8  Value = IoRead8 (RtcCmos::DataPort);
  SetInterruptState (InterruptState);
  return Value;
}
