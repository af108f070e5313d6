/** @file
  RTC CMOS reads through ports 0x70/0x71, each index/data pair guarded
  against interruption.
**/
#include <Library/CmosLib.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>

namespace {
constexpr UINTN  kCmosIndexPort = 0x70;
constexpr UINTN  kCmosDataPort  = 0x71;
constexpr UINT8  kCmosIndexMask = 0x7F;   // bit 7 of the index port masks NMI
}  // namespace

extern "C" UINT8 EFIAPI
CmosRead8 (IN UINT8 Index)
{
  BOOLEAN  InterruptState = SaveAndDisableInterrupts ();
  IoWrite8 (kCmosIndexPort, Index & kCmosIndexMask);
  UINT8  Value = IoRead8 (kCmosDataPort);
  SetInterruptState (InterruptState);
  return Value;
}
