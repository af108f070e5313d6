// RTC CMOS model: index port 0x70 (bit 7 is the NMI mask, not part of the
// index), data port 0x71, 128 bytes of battery-backed RAM.
#ifndef SIM_CMOS_H_
#define SIM_CMOS_H_

#include "SimPlatform.h"

#include <IndustryStandard/RtcCmos.h>

#include <array>

namespace Sim {

class Cmos : public Device {
public:
  explicit Cmos (Platform &Board) { Board.MapIo (RtcCmos::IndexPort, 2, *this); }

  UINT64
  Read (UINT64 Offset, UINT8 Width) override
  {
    (void)Width;
    if (Offset == RtcCmos::DataPort - RtcCmos::IndexPort) {
      DataReads++;
      return Bytes[mIndex];
    }

    return 0xFF;  // the index register is write-only
  }

  void Write (UINT64 Offset, UINT8 Width, UINT64 Value) override
  {
    (void)Width;
    if (Offset == 0) {
      mIndex = RtcCmos::IndexRegister::Index.Get ((UINT8)Value);
    } else {
      Bytes[mIndex] = (UINT8)Value;
    }
  }

  UINT8 Index () const { return mIndex; }

  std::array<UINT8, RtcCmos::ByteCount> Bytes {};
  unsigned                              DataReads = 0;

private:
  UINT8 mIndex = 0;
};

}  // namespace Sim

#endif  // SIM_CMOS_H_
