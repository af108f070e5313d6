// Super I/O configuration ports: index at 0x4E, data at 0x4F. Register 0x07
// selects the logical device; registers 0x30 and up belong to the selected
// device (0x30 activate, 0x60/0x61 I/O base high/low, 0x70 interrupt), those
// below to the chip. A controller that is strapped elsewhere or absent does
// not answer: nothing decodes the ports and reads float to 0xFF.
#ifndef SIM_SUPER_IO_H_
#define SIM_SUPER_IO_H_

#include "SimPlatform.h"

#include <IndustryStandard/SuperIoConfig.h>

#include <array>
#include <map>

namespace Sim {

class SuperIo : public Device {
public:
  explicit SuperIo (Platform &Board) { Board.MapIo (SioConfig::IndexPort4E, 2, *this); }

  bool Answering = true;

  UINT8
  Register (UINT8 LogicalDevice, UINT8 Reg) const
  {
    if (Reg < SioConfig::FirstDeviceRegister) {
      return mChip[Reg];
    }

    auto It = mDevices.find (LogicalDevice);
    return It == mDevices.end () ? 0x00 : It->second[Reg];
  }

  void SetRegister (UINT8 LogicalDevice, UINT8 Reg, UINT8 Value)
  {
    if (Reg < SioConfig::FirstDeviceRegister) {
      mChip[Reg] = Value;
    } else {
      mDevices[LogicalDevice][Reg] = Value;
    }
  }

  UINT8  Selected () const { return mChip[SioConfig::LogicalDeviceSelect]; }
  UINT16 IoBase (UINT8 LogicalDevice) const
  {
    return (UINT16)((Register (LogicalDevice, SioConfig::IoBaseHigh) << 8) |
                    Register (LogicalDevice, SioConfig::IoBaseLow));
  }

  UINT64
  Read (UINT64 Offset, UINT8 Width) override
  {
    (void)Width;
    if (!Answering) {
      return 0xFF;
    }

    return Offset == 0 ? mIndex : Register (Selected (), mIndex);
  }

  void Write (UINT64 Offset, UINT8 Width, UINT64 Value) override
  {
    (void)Width;
    if (!Answering) {
      return;
    }

    if (Offset == 0) {
      mIndex = (UINT8)Value;
    } else {
      SetRegister (Selected (), mIndex, (UINT8)Value);
    }
  }

private:
  UINT8                                             mIndex = 0;
  std::array<UINT8, SioConfig::FirstDeviceRegister> mChip {};
  std::map<UINT8, std::array<UINT8, 256>>           mDevices;
};

}  // namespace Sim

#endif  // SIM_SUPER_IO_H_
