/** @file
  RTC CMOS reads and writes through ports 0x70/0x71, each index/data pair
  guarded against interruption, NMI left unmasked.
**/
#include <Library/CmosLib.h>
#include <Library/BaseLib.h>

#include "CmosPort.h"

namespace {

using RtcCmos::DataRegister;
using RtcCmos::IndexRegister;

// The index field alone: bit 7 clear, so NMI stays unmasked, as Linux's
// CMOS accesses leave it. The write-only port cannot tell what it was.
[[gnu::always_inline]] inline VOID
SelectByte (UINT8 Index)
{
  CmosPort::Write<IndexRegister> (IndexRegister::Index.Of (Index));
}

}  // namespace

extern "C" UINT8 EFIAPI
CmosRead8 (IN UINT8 Index)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  SelectByte (Index);
  UINT8 Value = CmosPort::Read<DataRegister> ();
  SetInterruptState (InterruptState);
  return Value;
}

extern "C" UINT8 EFIAPI
CmosWrite8 (IN UINT8 Index, IN UINT8 Value)
{
  BOOLEAN InterruptState = SaveAndDisableInterrupts ();
  SelectByte (Index);
  CmosPort::Write<DataRegister> (Value);
  SetInterruptState (InterruptState);
  return Value;
}
