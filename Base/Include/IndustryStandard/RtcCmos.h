/** @file
  PC/AT RTC and CMOS RAM: an index written to port 0x70 selects one of 128
  bytes, port 0x71 reads or writes it. Bit 7 of the index port is not part of
  the index: it masks NMI. The index port is write-only: what a read returns
  is undefined (QEMU's and many chipsets' read 0xFF), so the NMI mask cannot
  be learnt from it.
**/
#ifndef INDUSTRY_STANDARD_RTC_CMOS_H_
#define INDUSTRY_STANDARD_RTC_CMOS_H_

#include <IndustryStandard/RegisterField.h>

namespace RtcCmos {
inline constexpr UINT16 IndexPort = 0x70;
inline constexpr UINT16 DataPort  = 0x71;
inline constexpr UINT16 ByteCount = 128;

/// What is written to the index port (offset 0 from IndexPort).
struct IndexRegister : WriteOnlyRegister<0> {
  using Field = RegisterField<UINT8>;
  static constexpr Field Index { 0, 7 };
  static constexpr Field NmiDisable { 7, 1 };
};

/// The byte the index selects (offset 1 from IndexPort).
struct DataRegister : ReadWriteRegister<1> {};

static_assert (IndexRegister::Index.Mask () == 0x7F && IndexRegister::NmiDisable.Mask () == 0x80, "index port layout");
static_assert (IndexRegister::Index.Mask () + 1 == ByteCount, "one index per byte");
static_assert (IndexPort + DataRegister::Offset == DataPort, "data port after the index port");
}  // namespace RtcCmos

#endif  // INDUSTRY_STANDARD_RTC_CMOS_H_
