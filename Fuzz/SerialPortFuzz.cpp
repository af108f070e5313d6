// SerialPortInitialize and SerialPortWrite on the whole serial board, with
// the values the hardware shows chosen by the input: CMOS byte 0x6F, the
// chipset probe byte, the sideband window base and registers, the address
// 0xCF8 was left at, the Super I/O's activation bytes (or no Super I/O), each
// UART's state as earlier firmware left it (line control, divisor, FIFOs,
// bytes still queued), and scripted IIR and LSR reads.
//
// The scripted reads may only make a UART look less ready than it is (IIR
// showing fewer FIFO bits, LSR with THRE/TEMT cleared) and only for a bounded
// number of reads; after that the model's own registers answer. So the
// transmitters always empty in bounded virtual time, and a correct driver
// stays far inside the access budget: running past it is a hang.
//
// Properties:
//   - after initialisation both UARTs run at the line settings and the
//     divisor CMOS selects, with nothing garbled, lost or cleared unsent; a
//     UART found set up keeps its FIFO and modem settings;
//   - the LPC bridge, the sideband copies (only for a usable window base),
//     the Super I/O and 0xCF8 are left as the hook must leave them;
//   - each write's result is what it did: the count equals the bytes that
//     went to COM1's and to COM2's THR during the call, and they are the
//     caller's first bytes; no byte is lost into either UART, whether its
//     FIFOs are on or off; a flush returns with both UARTs idle; a null
//     buffer touches nothing.
//
// Input layout: u8 CMOS 0x6F, u8 probe, u8 sideband mode (mod 4: board
// default, raw BAR, function absent, zero), u32 raw BAR, u32 sideband
// registers x2, u32 0xCF8, u8 flags (bit 0: no Super I/O, bit 1: one write
// before initialisation, taken before the writes below), u8 activation
// LD3, u8 activation LD2; per UART: u8 LCR, u8 divisor index (mod 8), u8
// flags (bit 0 FIFOs, bits 5:1 MCR), u8 queued bytes (mod 3); per UART: u8
// IIR script length (mod 8) and values, u8 LSR script length (mod 17) and
// masks; u8 writes (mod 4), each: u8 length (mod 41; 0xFF: null buffer) and
// the bytes.
#include <Library/SerialPortLib.h>

#include "FuzzInput.h"
#include "Sim/SerialBoard.h"
#include "DualUartSerialPortLibReset.h"

#include <array>
#include <deque>

namespace {

using namespace Sim;

constexpr UINT64 kAccessCostNs = 50'000;   // coarse polling keeps runs short; behaviour is the same
constexpr UINT64 kAccessBudget = 200'000;  // far beyond what the longest scenario needs

constexpr UINT16 kDivisors[]     = { 1, 2, 3, 6, 12, 24, 48, 96 };
constexpr UINT16 kCmosDivisors[] = { 1, 2, 6, 12 };
constexpr UINT32 kLpcDecodeWord  = 0x340B1010;

struct UartRig {
  Uart16550          *Uart;
  Uart16550::Settings Preset;
  bool                SetUp;
  std::deque<UINT8>   IirScript;
  std::deque<UINT8>   LsrScript;
  std::vector<UINT8>  ThrBytes;  // THR writes of the current call
  size_t              LostBefore = 0;
};

void
ScriptReads (UartRig &R)
{
  R.Uart->ReadOverride = [&R] (UINT8 Offset, UINT8 Value) -> UINT8 {
    if (Offset == Ns16550::Iir::Offset && !R.IirScript.empty ()) {
      UINT8 Lie = R.IirScript.front ();
      R.IirScript.pop_front ();
      return (UINT8)((Lie & 0x3F) | (Value & Lie & 0xC0));
    }

    if (Offset == Ns16550::Lsr::Offset && !R.LsrScript.empty ()) {
      UINT8 Mask = R.LsrScript.front ();
      R.LsrScript.pop_front ();
      return (UINT8)(Value & Mask);
    }

    return Value;
  };
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FuzzInput::Reader In (Data, Size);
  SerialBoard       B;
  ResetDualUartSerialPortLib ();
  B.Board.Recording    = false;
  B.Board.AccessCostNs = kAccessCostNs;
  B.Board.AccessBudget = kAccessBudget;

  UINT8 BaudByte    = In.U8 ();
  B.Rtc.Bytes[0x6F] = BaudByte;
  B.Pci.Set8 (SerialBoard::kHostBridge, 0xFC, In.U8 ());

  uint8_t  SidebandMode = In.U8 () % 4;
  uint32_t RawBar       = In.U32 ();
  switch (SidebandMode) {
    case 1:
      B.Pci.Set32 (SerialBoard::kSidebandFunction, 0x10, RawBar);
      break;
    case 2:
      B.Pci.RemoveFunction (SerialBoard::kSidebandFunction);
      break;
    case 3:
      B.Pci.Set32 (SerialBoard::kSidebandFunction, 0x10, 0);
      break;
    default:
      break;
  }

  UINT32 BarRead =
    B.Pci.Present (SerialBoard::kSidebandFunction) ? B.Pci.Get32 (SerialBoard::kSidebandFunction, 0x10) : ~0u;
  UINT32 WindowBase  = BarRead & 0xFFFFFF00u;
  UINT32 Sideband[2] = { In.U32 (), In.U32 () };
  B.Sideband.Set (0, Sideband[0]);
  B.Sideband.Set (4, Sideband[1]);
  UINT32 InitialCf8 = In.U32 () & 0x80FFFFFCu;
  B.Pci.Address     = InitialCf8;

  uint8_t SioFlags = In.U8 ();
  UINT8   Active3  = In.U8 ();
  UINT8   Active2  = In.U8 ();
  B.Sio.Answering  = (SioFlags & 1) == 0;
  B.Sio.SetRegister (3, SioConfig::Activate, Active3);
  B.Sio.SetRegister (2, SioConfig::Activate, Active2);

  UINT16                 Divisor = kCmosDivisors[(BaudByte >> 1) & 3];
  std::array<UartRig, 2> Rigs { UartRig { &B.Com1 }, UartRig { &B.Com2 } };
  for (UartRig &R : Rigs) {
    // Before initialisation the driver writes THR with LCR as it finds it:
    // with DLAB left set, the line would go into the divisor latch. No
    // firmware hands over a UART in that state, so a pre-initialisation
    // write is tried only with DLAB clear.
    R.Preset.Lcr          = (UINT8)(In.U8 () & ((SioFlags & 2) != 0 ? 0x7F : 0xFF));
    R.Preset.Divisor      = kDivisors[In.U8 () % 8];
    uint8_t Flags         = In.U8 ();
    R.Preset.FifosEnabled = (Flags & 1) != 0;
    R.Preset.Mcr          = (Flags >> 1) & 0x1F;
    R.Uart->Preset (R.Preset);
    for (unsigned Queued = In.U8 () % 3; Queued > 0; Queued--) {
      R.Uart->Transmit ('q');
    }

    R.SetUp = (R.Preset.Lcr & 0x3F) == 0x03 && R.Preset.Divisor == Divisor;
  }

  for (UartRig &R : Rigs) {
    for (unsigned Count = In.U8 () % 8; Count > 0; Count--) {
      R.IirScript.push_back (In.U8 ());
    }

    for (unsigned Count = In.U8 () % 17; Count > 0; Count--) {
      R.LsrScript.push_back (In.U8 ());
    }

    ScriptReads (R);
  }

  // Watch the bus: sideband writes, THR writes, bytes lost as they are written.
  std::vector<Access> MmioWrites;
  UINT64              Accesses = 0;
  B.Board.AfterAccess          = [&] (const Access &A) {
    Accesses++;
    if (A.Kind == Op::MmioWrite) {
      MmioWrites.push_back (A);
    }

    for (UartRig &R : Rigs) {
      if (A.Kind != Op::IoWrite || A.Address != R.Uart->Base () || (R.Uart->Lcr () & Ns16550::Lcr::Dlab.Mask ()) != 0) {
        continue;
      }

      R.ThrBytes.push_back ((UINT8)A.Value);
      FUZZ_CHECK (R.Uart->Lost.size () == R.LostBefore, "byte 0x%02X lost into UART 0x%X (FIFOs %s)", (unsigned)A.Value,
                           R.Uart->Base (), R.Uart->FifosEnabled () ? "on" : "off");
    }
  };

  for (UartRig &R : Rigs) {
    R.LostBefore = R.Uart->Lost.size ();
  }

  // One SerialPortWrite of the input's next message, and what it did.
  auto WriteAndCheck = [&] () {
    uint8_t              Code   = In.U8 ();
    std::vector<uint8_t> Bytes  = In.Bytes (Code == 0xFF ? 0 : Code % 41);
    UINT8                Dummy  = 0;
    UINT8               *Buffer = Code == 0xFF ? nullptr : (Bytes.empty () ? &Dummy : Bytes.data ());
    UINT64               Before = Accesses;
    for (UartRig &R : Rigs) {
      R.ThrBytes.clear ();
    }

    UINTN Result = SerialPortWrite (Buffer, Bytes.size ());
    if (Buffer == nullptr) {
      FUZZ_CHECK (Result == 0 && Accesses == Before, "null buffer: result %llu, %llu accesses",
                  (unsigned long long)Result, (unsigned long long)(Accesses - Before));
    } else if (Bytes.empty ()) {
      FUZZ_CHECK (Result == 0 && Rigs[0].ThrBytes.empty () && Rigs[1].ThrBytes.empty (), "flush wrote bytes");
      FUZZ_CHECK (B.Com1.Idle () && B.Com2.Idle (), "flush returned before both UARTs drained");
    } else {
      FUZZ_CHECK (Result <= Bytes.size (), "result %llu for %zu bytes", (unsigned long long)Result, Bytes.size ());
      std::vector<UINT8> Sent (Bytes.begin (), Bytes.begin () + (ptrdiff_t)Result);
      FUZZ_CHECK (Rigs[0].ThrBytes == Sent && Rigs[1].ThrBytes == Sent,
                  "result %llu, but %zu bytes to COM1 and %zu to COM2", (unsigned long long)Result,
                  Rigs[0].ThrBytes.size (), Rigs[1].ThrBytes.size ());
    }

    for (UartRig &R : Rigs) {
      FUZZ_CHECK (R.Uart->Discarded.empty (), "UART 0x%X cleared bytes unsent", R.Uart->Base ());
    }
  };

  try {
    // A line written before initialisation (a failing first constructor)
    // meets the UARTs as earlier firmware left them.
    if ((SioFlags & 2) != 0) {
      WriteAndCheck ();
    }

    // What initialisation finds: a strict-mode write may have turned COM1's
    // FIFOs on already.
    for (UartRig &R : Rigs) {
      R.Preset.FifosEnabled = R.Uart->FifosEnabled ();
    }

    MmioWrites.clear ();
    FUZZ_CHECK (SerialPortInitialize () == RETURN_SUCCESS, "SerialPortInitialize failed");

    // The UARTs.
    for (UartRig &R : Rigs) {
      Uart16550 &U = *R.Uart;
      FUZZ_CHECK (U.Divisor () == Divisor, "UART 0x%X divisor %u, expected %u", U.Base (), U.Divisor (), Divisor);
      FUZZ_CHECK (U.Lcr () == (R.SetUp ? (R.Preset.Lcr & 0x7F) : 0x03), "UART 0x%X LCR 0x%02X", U.Base (), U.Lcr ());
      if (R.SetUp) {
        FUZZ_CHECK (U.FifosEnabled () == R.Preset.FifosEnabled && U.Mcr () == R.Preset.Mcr,
                    "set-up UART 0x%X rewritten", U.Base ());
      } else {
        FUZZ_CHECK (U.FifosEnabled () && U.Mcr () == 0 && U.LastFcr () == 0x01, "UART 0x%X FIFO/MCR not programmed",
                    U.Base ());
      }

      FUZZ_CHECK (U.Discarded.empty (), "UART 0x%X cleared queued bytes unsent", U.Base ());
    }

    // The hook's chipset and Super I/O set-up.
    FUZZ_CHECK (B.Pci.Get32 (SerialBoard::kLpcBridge, 0x80) == kLpcDecodeWord, "LPC decode 0x%08X",
                B.Pci.Get32 (SerialBoard::kLpcBridge, 0x80));
    FUZZ_CHECK (B.Pci.Address == InitialCf8, "0xCF8 left at 0x%08X, found at 0x%08X", B.Pci.Address, InitialCf8);
    if (WindowBase == 0 || WindowBase == 0xFFFFFF00u) {
      FUZZ_CHECK (MmioWrites.empty (), "sideband written through an unusable base 0x%08X", WindowBase);
    } else {
      bool   Mapped = WindowBase == SerialBoard::kSidebandBase;
      UINT32 Read0  = Mapped ? Sideband[0] : ~0u;
      UINT32 Read1  = Mapped ? Sideband[1] : ~0u;
      UINT64 At     = (UINT64)WindowBase + SerialBoard::kSidebandDecode;
      FUZZ_CHECK (MmioWrites.size () == 2 && MmioWrites[0] == MmW (At, (Read0 & ~0x1377u) | 0x1010) &&
                    MmioWrites[1] == MmW (At + 4, (Read1 & ~0xFu) | 0xB),
                  "sideband writes wrong for base 0x%08X", WindowBase);
    }

    if (B.Sio.Answering) {
      bool Configure = Active3 != 1 && Active2 != 1;
      FUZZ_CHECK (B.Sio.Selected () == 2, "Super I/O left at logical device %u", B.Sio.Selected ());
      FUZZ_CHECK (B.Sio.IoBase (3) == (Configure ? 0x3F8 : 0) && B.Sio.IoBase (2) == (Configure ? 0x2F8 : 0) &&
                    B.Sio.Register (3, SioConfig::InterruptSelect) == (Configure ? 4 : 0) &&
                    B.Sio.Register (2, SioConfig::InterruptSelect) == (Configure ? 3 : 0),
                  "Super I/O UARTs %s", Configure ? "not configured" : "reconfigured");
    }

    for (unsigned Count = In.U8 () % 4; Count > 0; Count--) {
      WriteAndCheck ();
    }

    B.Com1.Drain ();
    B.Com2.Drain ();
    for (UartRig &R : Rigs) {
      for (const Uart16550::WireByte &W : R.Uart->Wire) {
        FUZZ_CHECK (!W.Garbled, "garbled byte 0x%02X on UART 0x%X", W.Value, R.Uart->Base ());
      }
    }
  } catch (const AccessBudgetExceeded &) {
    // Every scripted read runs out and the transmitters then empty: the
    // driver spun on hardware that was ready.
    FUZZ_CHECK (false, "access budget of %llu exceeded", (unsigned long long)kAccessBudget);
  }

  return 0;
}
