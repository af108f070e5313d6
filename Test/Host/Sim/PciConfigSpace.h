// PCI configuration space through mechanism 1: the address register at port
// 0xCF8 (32-bit accesses only; it reads back what was written, bits 30:24
// and 1:0 as zero) and the data window at 0xCFC..0xCFF (8-, 16- and 32-bit
// accesses at the byte offset within the addressed dword).
//
// Functions that were added hold 256 bytes each (zero unless set); reads of
// an absent function, or with the enable bit clear, return all ones, and
// writes to them go nowhere. Every data access is recorded, present or not.
#ifndef SIM_PCI_CONFIG_SPACE_H_
#define SIM_PCI_CONFIG_SPACE_H_

#include "SimPlatform.h"

#include <IndustryStandard/PciConfigMechanism1.h>

#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace Sim {

struct PciFunction {
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;

  auto operator<=> (const PciFunction &Other) const = default;
};

class PciConfigSpace : public Device {
public:
  struct ConfigAccess {
    bool        IsWrite;
    PciFunction Target;
    UINT8       Register;  // first byte accessed
    UINT8       Width;
    UINT32      Value;
    bool        Present;  // whether the function exists

    bool operator== (const ConfigAccess &Other) const = default;
  };

  // Maps ports 0xCF8..0xCFF. The board's functions: the host bridge (bus 0,
  // device 0, function 0) and the chipset's device 31, functions 0 and 1.
  explicit PciConfigSpace (Platform &Board);

  void AddFunction (PciFunction F);
  void RemoveFunction (PciFunction F);  // it then reads as all ones
  bool Present (PciFunction F) const { return mSpace.count (F) != 0; }

  void   Set8 (PciFunction F, UINT8 Register, UINT8 Value);
  void   Set32 (PciFunction F, UINT8 Register, UINT32 Value);
  UINT8  Get8 (PciFunction F, UINT8 Register) const;
  UINT32 Get32 (PciFunction F, UINT8 Register) const;

  // The address register, as firmware left it.
  UINT32 Address = 0;

  std::vector<ConfigAccess> Accesses;
  std::vector<ConfigAccess> Writes () const;

  UINT64 Read (UINT64 Offset, UINT8 Width) override;
  void   Write (UINT64 Offset, UINT8 Width, UINT64 Value) override;

private:
  using Space = std::array<UINT8, 256>;

  Space *Addressed (PciFunction *Target);

  std::map<PciFunction, Space> mSpace;
};

}  // namespace Sim

#endif  // SIM_PCI_CONFIG_SPACE_H_
