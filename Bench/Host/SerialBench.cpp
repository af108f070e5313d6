// What the debug console costs, measured on the simulated board with its
// virtual clock: line utilisation of both UARTs at each baud rate, port
// accesses per byte against a plain THRE-polling writer, and the start-up
// chain cold and warm against the fewest accesses the required behaviour
// allows. Everything goes through the real module: the entry frame, the debug
// library, the level library, the serial port library and the hook.
//
//   SerialBench [--access-ns N] [--json FILE]
//
// Prints a short account on stdout and, with --json, writes the figures.
// Nothing here is timed on the host: every time is virtual.
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/UefiDriverEntryPoint.h>

#include "Fake/FakeBootServices.h"
#include "Quorlane.h"
#include "Sim/SerialBoard.h"
#include "QuorlaneModuleReset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace Sim;

const EFI_GUID kSourceGuid = QUORLANE_HII_SOURCE_GUID;
UINT64         mProviderInterface;
UINT64         mAccessCostNs = 1000;

struct BaudCase {
  UINT8  CmosBits;
  UINT32 Rate;
  UINT16 Divisor;
};

constexpr BaudCase kBauds[] = {
  { 0x00, 115200, 1 },
  { 0x02, 57600, 2 },
  { 0x04, 19200, 6 },
  { 0x06, 9600, 12 },
};

UINT16
DivisorOf (UINT8 BaudBits)
{
  for (const BaudCase &C : kBauds) {
    if (C.CmosBits == BaudBits) {
      return C.Divisor;
    }
  }

  return 1;
}

// One board, one firmware, one image handle with the HII provider present.
struct Rig {
  SerialBoard        B;
  Fake::BootServices Bs;
  EFI_HANDLE         Image;

  // Com2WithoutFifos: firmware left COM2 at the bench's line and divisor
  // with its FIFOs off, which the driver keeps.
  Rig (UINT8 BaudBits, bool Warm, bool Com2WithoutFifos = false)
  {
    B.Board.AccessCostNs = mAccessCostNs;
    B.Rtc.Bytes[0x6F]    = BaudBits;
    // The level from CMOS 0x7A..0x7D: every bit, so every message passes.
    for (UINT8 Index = 0x7A; Index <= 0x7D; Index++) {
      B.Rtc.Bytes[Index] = 0xFF;
    }

    if (Warm) {
      Uart16550::Settings Ready { 0x03, DivisorOf (BaudBits), true, 0x00, 0x00 };
      B.Com1.Preset (Ready);
      B.Com2.Preset (Ready);
      B.Sio.SetRegister (3, SioConfig::Activate, 1);
      B.Sio.SetRegister (2, SioConfig::Activate, 1);
    }

    if (Com2WithoutFifos) {
      B.Com2.Preset ({ 0x03, DivisorOf (BaudBits), false, 0x00, 0x00 });
    }

    EFI_HANDLE Provider = nullptr;
    Bs.Install (&Provider, kSourceGuid, &mProviderInterface);
    Image = Bs.CreateImageHandle ();
    ResetQuorlaneModule ();  // every boot starts from an unloaded image
  }

  EFI_STATUS
  Boot () { return _ModuleEntryPoint (Image, Bs.SystemTable ()); }

  void DrainBoth ()
  {
    B.Com1.Drain ();
    B.Com2.Drain ();
    B.Com1.Drain ();
  }
};

[[noreturn]] void
Fail (const char *What)
{
  std::fprintf (stderr, "SerialBench: %s\n", What);
  std::exit (1);
}

// Debug text of a given length: printable, varied, no format characters.
std::string
MessageText (size_t Length, unsigned Seed)
{
  std::string Text;
  for (size_t Index = 0; Index < Length; Index++) {
    Text.push_back ((char)('A' + (Index * 7 + Seed) % 26));
  }

  if (Length > 0) {
    Text.back () = '\n';
  }

  return Text;
}

// Message lengths as debug output mixes them: short status words, typical
// lines, and the longest line the 256-byte buffer carries.
constexpr size_t kMixedLengths[] = { 24, 80, 7, 130, 48, 255, 16, 3, 64, 100, 33, 200, 1, 72, 17, 150 };
constexpr size_t kStreamBytes    = 4096;

std::vector<std::string>
MixedStream ()
{
  std::vector<std::string> Messages;
  size_t                   Total = 0;
  for (unsigned Index = 0; Total < kStreamBytes; Index++) {
    size_t Length =
      std::min (kMixedLengths[Index % (sizeof (kMixedLengths) / sizeof (kMixedLengths[0]))], kStreamBytes - Total);
    Messages.push_back (MessageText (Length, Index));
    Total += Length;
  }

  return Messages;
}

// The baseline: the plainest correct writer for two UARTs. Before every
// byte, on each UART, wait for THRE, then write THR. No chipset probe, no
// FIFO test, no transmitter-empty wait.
void
PlainDualUartWrite (const std::string &Text)
{
  constexpr UINTN kBases[] = { Ns16550::LegacyCom1Base, Ns16550::LegacyCom2Base };
  for (char Byte : Text) {
    for (UINTN Base : kBases) {
      while (!Ns16550::Lsr::Thre.IsSet (IoRead8 (Base + Ns16550::Lsr::Offset))) {
      }

      IoWrite8 (Base, (UINT8)Byte);
    }
  }
}

void
DriverWrite (const std::string &Text)
{
  DebugPrint (DEBUG_INFO, "%a", Text.c_str ());
}

struct WireStats {
  size_t Bytes    = 0;
  UINT64 BusyNs   = 0;
  UINT64 SpanNs   = 0;
  size_t Gaps     = 0;  // idle stretches between two bytes
  UINT64 GapNs    = 0;
  UINT64 MaxGapNs = 0;
  size_t Faults   = 0;  // lost, discarded or garbled bytes

  double Utilisation () const { return SpanNs ? (double)BusyNs / (double)SpanNs : 0.0; }
};

WireStats
Measure (const Uart16550 &U)
{
  WireStats S;
  S.Bytes  = U.Wire.size ();
  S.Faults = U.Lost.size () + U.Discarded.size ();
  for (size_t Index = 0; Index < U.Wire.size (); Index++) {
    const Uart16550::WireByte &W = U.Wire[Index];
    S.BusyNs += W.EndNs - W.StartNs;
    S.Faults += W.Garbled ? 1 : 0;
    if (Index > 0 && W.StartNs > U.Wire[Index - 1].EndNs) {
      UINT64 Gap = W.StartNs - U.Wire[Index - 1].EndNs;
      S.Gaps++;
      S.GapNs += Gap;
      S.MaxGapNs = std::max (S.MaxGapNs, Gap);
    }
  }

  if (!U.Wire.empty ()) {
    S.SpanNs = U.Wire.back ().EndNs - U.Wire.front ().StartNs;
  }

  return S;
}

std::string
WireJson (const WireStats &S)
{
  char Text[320];
  std::snprintf (Text, sizeof (Text),
                 "{\"bytes\": %zu, \"busy_ns\": %llu, \"span_ns\": %llu, \"utilisation\": %.6f, \"gaps\": %zu, "
                 "\"gap_ns_total\": %llu, \"gap_ns_mean\": %.1f, \"gap_ns_max\": %llu, \"faults\": %zu}",
                 S.Bytes, (unsigned long long)S.BusyNs, (unsigned long long)S.SpanNs, S.Utilisation (), S.Gaps,
                 (unsigned long long)S.GapNs, S.Gaps ? (double)S.GapNs / (double)S.Gaps : 0.0,
                 (unsigned long long)S.MaxGapNs, S.Faults);
  return Text;
}

//
// 1. Line utilisation: 4 KiB of mixed messages back to back, both UARTs, at
//    each baud rate; the plain writer beside it on the same stream, and the
//    driver again with COM2 left set up by firmware with its FIFOs off.
//
enum class Writer {
  Driver,
  Plain,
  DriverCom2WithoutFifos
};

std::string
LineUtilisation ()
{
  std::vector<std::string> Stream = MixedStream ();
  std::string              Json   = "[";
  for (const BaudCase &C : kBauds) {
    std::string Row;
    for (Writer W : { Writer::Driver, Writer::Plain, Writer::DriverCom2WithoutFifos }) {
      bool        Driver = W != Writer::Plain;
      const char *Name   = W == Writer::Driver ? "driver" : W == Writer::Plain ? "plain" : "driver_com2_nofifo";
      Rig         R (C.CmosBits, false, W == Writer::DriverCom2WithoutFifos);
      R.B.Board.Recording = false;
      if (R.Boot () != EFI_SUCCESS) {
        Fail ("the driver's entry failed on the bench board");
      }

      if (R.B.Com1.Divisor () != C.Divisor || R.B.Com2.Divisor () != C.Divisor || !R.B.Com1.Wire.empty ()) {
        Fail ("the UARTs are not at the bench's baud rate after entry");
      }

      UINT64 AccessesBefore = R.B.Board.IoAccessCount;
      UINT64 StartNs        = R.B.Board.NowNs;
      for (const std::string &Message : Stream) {
        Driver ? DriverWrite (Message) : PlainDualUartWrite (Message);
      }

      UINT64 CpuNs    = R.B.Board.NowNs - StartNs;
      UINT64 Accesses = R.B.Board.IoAccessCount - AccessesBefore;
      R.DrainBoth ();
      WireStats Com1 = Measure (R.B.Com1);
      WireStats Com2 = Measure (R.B.Com2);
      if (Com1.Bytes != kStreamBytes || Com2.Bytes != kStreamBytes || Com1.Faults || Com2.Faults) {
        Fail ("the stream did not reach both wires whole");
      }

      if (R.B.Com1.WireText () != R.B.Com2.WireText ()) {
        Fail ("the two wires differ");
      }

      char Head[256];
      std::snprintf (
        Head, sizeof (Head),
        "%s\"%s\": {\"messages\": %zu, \"port_accesses\": %llu, \"accesses_per_byte\": %.2f, \"cpu_ns\": %llu, ",
        Row.empty () ? "" : ", ", Name, Stream.size (), (unsigned long long)Accesses, (double)Accesses / kStreamBytes,
        (unsigned long long)CpuNs);
      Row += Head;
      Row += "\"com1\": " + WireJson (Com1) + ", \"com2\": " + WireJson (Com2) + "}";
      std::printf ("  %6u baud %-18s COM1 %.4f%%  COM2 %.4f%%  gaps %zu (mean %.0f ns, max %llu ns)\n", C.Rate, Name,
                   100 * Com1.Utilisation (), 100 * Com2.Utilisation (), Com1.Gaps,
                   Com1.Gaps ? (double)Com1.GapNs / (double)Com1.Gaps : 0.0, (unsigned long long)Com1.MaxGapNs);
    }

    char Head[96];
    std::snprintf (Head, sizeof (Head), "%s{\"baud\": %u, \"byte_ns\": %llu, ", Json.size () > 1 ? ", " : "", C.Rate,
                   (unsigned long long)(10ULL * 16 * C.Divisor * 1000000000ULL + Ns16550::ClockHz - 1) /
                     Ns16550::ClockHz);
    Json += Head + Row + "}";
  }

  return Json + "]";
}

//
// 2. One message on idle lines: port accesses per byte (all of them, and
//    those left once the status polls are taken out) and the virtual time
//    until the call returns and until the last stop bit.
//
struct MessageCost {
  UINT64 Accesses;
  UINT64 LsrPolls;
  UINT64 CallNs;
  UINT64 WireNs;
};

MessageCost
OneMessage (size_t Length, bool Driver)
{
  Rig R (0x00, true);
  R.B.Board.Recording = false;
  if (R.Boot () != EFI_SUCCESS) {
    Fail ("the driver's entry failed on the bench board");
  }

  R.DrainBoth ();
  R.B.Board.Recording = true;
  R.B.Board.ClearLog ();
  std::string Text    = MessageText (Length, 5);
  UINT64      StartNs = R.B.Board.NowNs;
  Driver ? DriverWrite (Text) : PlainDualUartWrite (Text);
  MessageCost Cost {};
  Cost.CallNs = R.B.Board.NowNs - StartNs;
  for (const Access &A : R.B.Board.Log) {
    if (A.Kind == Op::IoRead || A.Kind == Op::IoWrite) {
      Cost.Accesses++;
      Cost.LsrPolls += (A.Kind == Op::IoRead && (A.Address == Ns16550::LegacyCom1Base + Ns16550::Lsr::Offset ||
                                                 A.Address == Ns16550::LegacyCom2Base + Ns16550::Lsr::Offset))
                         ? 1
                         : 0;
    }
  }

  R.B.Board.Recording = false;
  R.DrainBoth ();
  if (R.B.Com1.Wire.size () != Length || R.B.Com2.Wire.size () != Length) {
    Fail ("a bench message did not reach both wires");
  }

  Cost.WireNs = std::max (R.B.Com1.Wire.back ().EndNs, R.B.Com2.Wire.back ().EndNs) - StartNs;
  return Cost;
}

std::string
AccessesPerByte ()
{
  std::string Json = "[";
  for (size_t Length : { (size_t)16, (size_t)64, (size_t)255 }) {
    MessageCost Ours  = OneMessage (Length, true);
    MessageCost Plain = OneMessage (Length, false);
    char        Row[512];
    std::snprintf (Row, sizeof (Row),
                   "%s{\"length\": %zu, "
                   "\"driver\": {\"accesses\": %llu, \"lsr_polls\": %llu, \"call_ns\": %llu, \"wire_ns\": %llu}, "
                   "\"plain\": {\"accesses\": %llu, \"lsr_polls\": %llu, \"call_ns\": %llu, \"wire_ns\": %llu}}",
                   Json.size () > 1 ? ", " : "", Length, (unsigned long long)Ours.Accesses,
                   (unsigned long long)Ours.LsrPolls, (unsigned long long)Ours.CallNs, (unsigned long long)Ours.WireNs,
                   (unsigned long long)Plain.Accesses, (unsigned long long)Plain.LsrPolls,
                   (unsigned long long)Plain.CallNs, (unsigned long long)Plain.WireNs);
    Json += Row;
    std::printf ("  %3zu bytes: driver %llu accesses (%.2f/byte, %llu polls), call %llu ns | plain %llu accesses "
                 "(%.2f/byte), call %llu ns\n",
                 Length, (unsigned long long)Ours.Accesses, (double)Ours.Accesses / (double)Length,
                 (unsigned long long)Ours.LsrPolls, (unsigned long long)Ours.CallNs, (unsigned long long)Plain.Accesses,
                 (double)Plain.Accesses / (double)Length, (unsigned long long)Plain.CallNs);
  }

  return Json + "]";
}

//
// 3. Start-up: the constructor chain and the entry function, cold and warm.
//    Accesses are grouped by the device they reach; the fewest the required
//    behaviour allows is derived group by group.
//
struct StartupCount {
  UINT64 Pci = 0, Mmio = 0, Sio = 0, Cmos = 0, Com1 = 0, Com2 = 0, OtherPort = 0;
  UINT64 Cf8Reads        = 0;  // 0xCF8 read back to be restored
  UINT64 InterruptEvents = 0, BootServiceCalls = 0, Breakpoints = 0;
  UINT64 Ns = 0;

  UINT64 Ports () const { return Pci + Sio + Cmos + Com1 + Com2 + OtherPort; }
};

StartupCount
Startup (bool Warm)
{
  Rig R (0x00, Warm);
  R.B.Board.ClearLog ();
  UINT64 StartNs = R.B.Board.NowNs;
  if (R.Boot () != EFI_SUCCESS) {
    Fail ("the driver's entry failed on the bench board");
  }

  StartupCount C;
  C.Ns = R.B.Board.NowNs - StartNs;
  for (const Access &A : R.B.Board.Log) {
    switch (A.Kind) {
      case Op::IoRead:
      case Op::IoWrite:
        if (A.Address >= PciConfig::AddressPort && A.Address <= PciConfig::DataPort + 3) {
          C.Pci++;
          C.Cf8Reads += (A.Kind == Op::IoRead && A.Address == PciConfig::AddressPort) ? 1 : 0;
        } else if (A.Address == SioConfig::IndexPort4E || A.Address == SioConfig::DataPortOf (SioConfig::IndexPort4E)) {
          C.Sio++;
        } else if (A.Address == RtcCmos::IndexPort || A.Address == RtcCmos::DataPort) {
          C.Cmos++;
        } else if (A.Address >= Ns16550::LegacyCom1Base && A.Address < Ns16550::LegacyCom1Base + Ns16550::RegisterCount)
        {
          C.Com1++;
        } else if (A.Address >= Ns16550::LegacyCom2Base && A.Address < Ns16550::LegacyCom2Base + Ns16550::RegisterCount)
        {
          C.Com2++;
        } else {
          C.OtherPort++;
        }

        break;
      case Op::MmioRead:
      case Op::MmioWrite:
        C.Mmio++;
        break;
      case Op::InterruptsOff:
      case Op::InterruptsOn:
        C.InterruptEvents++;
        break;
      case Op::BootServiceCall:
        C.BootServiceCalls++;
        break;
      case Op::Breakpoint:
        C.Breakpoints++;
        break;
    }
  }

  return C;
}

std::string
StartupJson (const char *Name, const StartupCount &C)
{
  char Text[512];
  std::snprintf (Text, sizeof (Text),
                 "\"%s\": {\"port\": %llu, \"mmio\": %llu, \"pci_cf8_cfc\": %llu, \"cf8_saves\": %llu, \"sio\": %llu, "
                 "\"cmos\": %llu, "
                 "\"com1\": %llu, \"com2\": %llu, \"other_port\": %llu, \"interrupt_flag_events\": %llu, "
                 "\"boot_service_calls\": %llu, "
                 "\"breakpoints\": %llu, \"virtual_ns\": %llu}",
                 Name, (unsigned long long)C.Ports (), (unsigned long long)C.Mmio, (unsigned long long)C.Pci,
                 (unsigned long long)C.Cf8Reads, (unsigned long long)C.Sio, (unsigned long long)C.Cmos,
                 (unsigned long long)C.Com1, (unsigned long long)C.Com2, (unsigned long long)C.OtherPort,
                 (unsigned long long)C.InterruptEvents, (unsigned long long)C.BootServiceCalls,
                 (unsigned long long)C.Breakpoints, (unsigned long long)C.Ns);
  return Text;
}

std::string
StartupCosts ()
{
  StartupCount Cold = Startup (false);
  StartupCount Warm = Startup (true);
  std::printf ("  start-up cold: %llu port + %llu MMIO accesses, %llu ns; warm: %llu port + %llu MMIO, %llu ns\n",
               (unsigned long long)Cold.Ports (), (unsigned long long)Cold.Mmio, (unsigned long long)Cold.Ns,
               (unsigned long long)Warm.Ports (), (unsigned long long)Warm.Mmio, (unsigned long long)Warm.Ns);
  return "{" + StartupJson ("cold", Cold) + ", " + StartupJson ("warm", Warm) + "}";
}
}  // namespace

int
main (int Argc, char **Argv)
{
  const char *JsonPath = nullptr;
  for (int Index = 1; Index < Argc; Index++) {
    if (std::strcmp (Argv[Index], "--access-ns") == 0 && Index + 1 < Argc) {
      mAccessCostNs = std::strtoull (Argv[++Index], nullptr, 0);
    } else if (std::strcmp (Argv[Index], "--json") == 0 && Index + 1 < Argc) {
      JsonPath = Argv[++Index];
    } else {
      std::fprintf (stderr, "usage: %s [--access-ns N] [--json FILE]\n", Argv[0]);
      return 2;
    }
  }

  if (mAccessCostNs == 0) {
    Fail ("an access must cost some time, or the polls never see the line move");
  }

  std::printf ("serial console on the simulated board, %llu ns per port access\n", (unsigned long long)mAccessCostNs);
  std::string Lines   = LineUtilisation ();
  std::string PerByte = AccessesPerByte ();
  std::string Start   = StartupCosts ();

  if (JsonPath != nullptr) {
    FILE *Out = std::fopen (JsonPath, "w");
    if (Out == nullptr) {
      Fail ("cannot write the JSON file");
    }

    std::fprintf (Out,
                  "{\"access_cost_ns\": %llu, \"stream_bytes\": %zu, \"line_utilisation\": %s, \"message_cost\": %s, "
                  "\"startup\": %s}\n",
                  (unsigned long long)mAccessCostNs, kStreamBytes, Lines.c_str (), PerByte.c_str (), Start.c_str ());
    std::fclose (Out);
  }

  return 0;
}
