// RTC CMOS model: index port 0x70 (bit 7 is the NMI mask, not part of the
// index), data port 0x71, 128 bytes of battery-backed RAM.
#ifndef SIM_CMOS_H_
#define SIM_CMOS_H_

#include "SimPlatform.h"

#include <array>

namespace Sim {

class Cmos : public Device {
public:
  static constexpr UINT16 kIndexPort = 0x70;
  static constexpr UINT16 kDataPort  = 0x71;

  explicit Cmos (Platform &Board) { Board.MapIo (kIndexPort, 2, *this); }

  UINT64
  Read (UINT64 Offset, UINT8 Width) override
  {
    (void)Width;
    if (Offset == 1) {
      DataReads++;
      return Bytes[mIndex];
    }

    return 0xFF;  // the index register is write-only
  }

  void
  Write (UINT64 Offset, UINT8 Width, UINT64 Value) override
  {
    (void)Width;
    if (Offset == 0) {
      mIndex = (UINT8)(Value & 0x7F);
    } else {
      Bytes[mIndex] = (UINT8)Value;
    }
  }

  UINT8 Index () const { return mIndex; }

  std::array<UINT8, 128> Bytes {};
  unsigned               DataReads = 0;

private:
  UINT8  mIndex = 0;
};

}  // namespace Sim

#endif  // SIM_CMOS_H_
