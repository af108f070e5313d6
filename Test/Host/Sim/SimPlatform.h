// Simulated x86-64 platform for host tests: the host instances of the
// hardware library classes (IoLib, interrupt state, breakpoint) land here.
//
// Devices are mapped on port or MMIO ranges; an unmapped read floats high
// (all ones), as an absent device does on a real bus. Every access is
// recorded in order, together with the fake boot-service calls, so a test can
// assert an exact sequence. A virtual clock advances by a fixed cost per
// access; devices such as UARTs move on with it.
#ifndef SIM_PLATFORM_H_
#define SIM_PLATFORM_H_

#include <Base.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Sim {

enum class Op : UINT8 {
  IoRead,
  IoWrite,
  MmioRead,
  MmioWrite,
  InterruptsOff,    // interrupt flag cleared
  InterruptsOn,     // interrupt flag set
  Breakpoint,       // int3
  BootServiceCall,  // Address: member index in EFI_BOOT_SERVICES after the header
};

struct Access {
  Op     Kind;
  UINT64 Address;  // port, MMIO address or boot-service index
  UINT8  Width;    // bytes; 0 for non-bus events
  UINT64 Value;    // value read or written; boot-service calls: status

  bool operator== (const Access &Other) const = default;
};

std::string ToString (const Access &A);

// Shorthands for expected sequences.
inline Access
IoR (UINT64 Port, UINT64 Value, UINT8 Width = 1)
{
  return { Op::IoRead, Port, Width, Value };
}
inline Access
IoW (UINT64 Port, UINT64 Value, UINT8 Width = 1)
{
  return { Op::IoWrite, Port, Width, Value };
}
inline Access
MmR (UINT64 Addr, UINT64 Value, UINT8 Width = 4)
{
  return { Op::MmioRead, Addr, Width, Value };
}
inline Access
MmW (UINT64 Addr, UINT64 Value, UINT8 Width = 4)
{
  return { Op::MmioWrite, Addr, Width, Value };
}

// A device answers accesses at offsets from the base it is mapped at.
class Device {
public:
  virtual ~Device ()                                              = default;
  virtual UINT64 Read (UINT64 Offset, UINT8 Width)                = 0;
  virtual void   Write (UINT64 Offset, UINT8 Width, UINT64 Value) = 0;
  // Called whenever virtual time moves on.
  virtual void Advance (UINT64 NowNs) { (void)NowNs; }
};

// Thrown when code under test spins past the access budget: a wait that
// would never end on the simulated hardware fails the test instead of
// hanging it.
struct AccessBudgetExceeded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Platform {
public:
  Platform ();
  ~Platform ();
  Platform (const Platform &)            = delete;
  Platform &operator= (const Platform &) = delete;

  // The platform the library instances talk to; aborts if there is none.
  static Platform &Current ();
  static bool      Exists ();

  void MapIo (UINT16 Base, UINT16 Count, Device &Target);
  void MapMmio (UINT64 Base, UINT64 Size, Device &Target);

  // Bus accesses, as IoLib and the CPU instances make them.
  UINT64 IoRead (UINT64 Port, UINT8 Width);
  void   IoWrite (UINT64 Port, UINT8 Width, UINT64 Value);
  UINT64 MmioRead (UINT64 Address, UINT8 Width);
  void   MmioWrite (UINT64 Address, UINT8 Width, UINT64 Value);
  void   SetInterrupts (bool Enabled);
  bool   InterruptsEnabled () const { return mInterruptsEnabled; }
  void   Breakpoint ();
  void   RecordBootServiceCall (UINT64 Index, UINT64 Status);

  // What happened, in order.
  std::vector<Access> Log;
  bool                Recording       = true;  // benchmarks turn the log off
  UINT64              IoAccessCount   = 0;
  UINT64              MmioAccessCount = 0;
  unsigned            BreakpointCount = 0;

  // Accesses to ports First..Last only (a device's view of the traffic).
  std::vector<Access> IoTraffic (UINT64 First, UINT64 Last) const;
  // Accesses of one kind only.
  std::vector<Access> OfKind (Op Kind) const;
  void                ClearLog ();

  // Runs on each int3, after it is counted (a debugger that resumes).
  std::function<void ()> OnBreakpoint;
  // Runs after each bus access (not re-entered while it runs): lets a test
  // play an interrupt handler between any two accesses of the code under test.
  std::function<void (const Access &)> AfterAccess;

  // Virtual clock.
  UINT64 NowNs        = 0;
  UINT64 AccessCostNs = 1000;  // about 1 us per legacy port access on LPC
  void   AdvanceTime (UINT64 Ns);

  // Bus accesses allowed before the test is failed as hung.
  UINT64 AccessBudget = 50'000'000;

private:
  struct Mapping {
    UINT64  Base;
    UINT64  Size;
    Device *Target;
  };

  void           Record (const Access &A);
  UINT64         BusRead (const std::vector<Mapping> &Map, Op Kind, UINT64 Address, UINT8 Width);
  void           BusWrite (const std::vector<Mapping> &Map, Op Kind, UINT64 Address, UINT8 Width, UINT64 Value);
  void           Tick ();
  const Mapping *Find (const std::vector<Mapping> &Map, UINT64 Address) const;

  std::vector<Mapping>  mIo;
  std::vector<Mapping>  mMmio;
  std::vector<Device *> mDevices;
  bool                  mInterruptsEnabled = true;
  bool                  mInHook            = false;
  UINT64                mBusAccesses       = 0;
};

// A plain register file: reads return what was last written (or the initial
// value), every write is kept. Handy for scratch devices in tests.
class RegisterFile : public Device {
public:
  explicit RegisterFile (UINT64 Initial = 0) : mInitial (Initial) {}
  UINT64 Read (UINT64 Offset, UINT8 Width) override;
  void   Write (UINT64 Offset, UINT8 Width, UINT64 Value) override;
  void   Set (UINT64 Offset, UINT64 Value) { mValues[Offset] = Value; }
  UINT64 Get (UINT64 Offset) const;

private:
  UINT64                   mInitial;
  std::map<UINT64, UINT64> mValues;
};

}  // namespace Sim

#endif  // SIM_PLATFORM_H_
