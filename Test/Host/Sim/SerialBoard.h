// The board around the serial console, laid out on one simulated platform:
// CMOS, PCI configuration space, the Super I/O, COM1 (0x3F8) and COM2
// (0x2F8), and the chipset's sideband registers that mirror the LPC decode.
//
// Device 31, function 1, register 0x10 holds the sideband window base
// (kSidebandBase, attribute bits 7:0 set as the chipset shows them); the
// registers at base + 0xEF2770 and + 0xEF2774 are a RegisterFile at offsets 0
// and 4. The UARTs start in their reset state and the Super I/O with both
// UART devices inactive; tests preset what earlier firmware would have left.
#ifndef SIM_SERIAL_BOARD_H_
#define SIM_SERIAL_BOARD_H_

#include "Cmos.h"
#include "PciConfigSpace.h"
#include "SimPlatform.h"
#include "SuperIo.h"
#include "Uart16550.h"

namespace Sim {

struct SerialBoard {
  static constexpr UINT32      kSidebandBase     = 0xFD000000u;
  static constexpr UINT32      kSidebandBaseAttr = 0x04u;  // bits 7:0 of the BAR: 32-bit memory
  static constexpr UINT64      kSidebandDecode   = 0xEF2770;
  static constexpr PciFunction kHostBridge { 0, 0, 0 };
  static constexpr PciFunction kLpcBridge { 0, 31, 0 };
  static constexpr PciFunction kSidebandFunction { 0, 31, 1 };

  SerialBoard ()
  {
    Pci.Set32 (kSidebandFunction, 0x10, kSidebandBase | kSidebandBaseAttr);
    Board.MapMmio (kSidebandBase + kSidebandDecode, 8, Sideband);
  }

  Platform       Board;
  Cmos           Rtc { Board };
  PciConfigSpace Pci { Board };
  SuperIo        Sio { Board };
  Uart16550      Com1 { Board, Ns16550::LegacyCom1Base };
  Uart16550      Com2 { Board, Ns16550::LegacyCom2Base };
  RegisterFile   Sideband;  // +0: decode ranges copy, +4: enables copy
};

}  // namespace Sim

#endif  // SIM_SERIAL_BOARD_H_
