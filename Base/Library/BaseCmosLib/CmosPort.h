/** @file
  Typed access to the RTC's two ports, each only in its register's direction:
  a read of the write-only index port does not compile. Internal to the CMOS
  library; its host check includes it too.
**/
#ifndef BASE_CMOS_LIB_CMOS_PORT_H_
#define BASE_CMOS_LIB_CMOS_PORT_H_

#include <Library/IoLib.h>
#include <IndustryStandard/RtcCmos.h>

namespace CmosPort {
template <ReadableRegister Register>
[[gnu::always_inline]] inline UINT8
Read (VOID)
{
  return IoRead8 (RtcCmos::IndexPort + Register::Offset);
}

template <WritableRegister Register>
[[gnu::always_inline]] inline VOID
Write (UINT8 Value)
{
  IoWrite8 (RtcCmos::IndexPort + Register::Offset, Value);
}
}  // namespace CmosPort

#endif  // BASE_CMOS_LIB_CMOS_PORT_H_
