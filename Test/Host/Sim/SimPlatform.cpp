// Simulated platform: dispatch, recording and the virtual clock.
#include "SimPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace Sim {
namespace {
// Set by the constructor and cleared by the destructor. The library functions are free functions
// with no object to carry, so they reach the platform through this pointer.
Platform *gCurrent = nullptr;

UINT64
WidthMask (UINT8 Width)
{
  // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 1 gives
  // 0xFF.
  return Width >= 8 ? ~0ULL : ((1ULL << (8 * Width)) - 1);
}
}  // namespace

std::string
ToString (const Access &A)
{
  // Indexed by the numeric value of Op, so the order must match the enum and a new Op needs a name
  // here.
  static const char *const kNames[] = { "IoRead",        "IoWrite",      "MmioRead",   "MmioWrite",
                                        "InterruptsOff", "InterruptsOn", "Breakpoint", "BootServiceCall" };
  char                     Text[128];
  std::snprintf (Text, sizeof (Text), "%s(0x%llX, w%u, 0x%llX)", kNames[static_cast<int> (A.Kind)],
                 (unsigned long long)A.Address, A.Width, (unsigned long long)A.Value);
  return Text;
}

Platform::Platform ()
{
  if (gCurrent != nullptr) {
    std::fprintf (stderr, "Sim::Platform: only one platform at a time\n");
    std::abort ();
  }

  gCurrent = this;
}

Platform::~Platform ()
{
  gCurrent = nullptr;
}

Platform &
Platform::Current ()
{
  if (gCurrent == nullptr) {
    std::fprintf (stderr, "Sim::Platform: hardware access with no simulated platform\n");
    std::abort ();
  }

  return *gCurrent;
}

bool
Platform::Exists ()
{
  return gCurrent != nullptr;
}

void
Platform::MapIo (UINT16 Base, UINT16 Count, Device &Target)
{
  mIo.push_back ({ Base, Count, &Target });
  // Only the pointer is kept, so the device must outlive its use by the platform. A device mapped
  // on two ranges is listed twice and gets two Advance calls for the same time.
  mDevices.push_back (&Target);
}

void
Platform::MapMmio (UINT64 Base, UINT64 Size, Device &Target)
{
  mMmio.push_back ({ Base, Size, &Target });
  mDevices.push_back (&Target);
}

const Platform::Mapping *
Platform::Find (const std::vector<Mapping> &Map, UINT64 Address) const
{
  // Later mappings win, so a test can lay a device over a default one.
  for (auto It = Map.rbegin (); It != Map.rend (); ++It) {
    // Comparing the distance from Base avoids overflow in Base + Size. For a range of 8 at 0x3F8,
    // port 0x3FD is 5 away and matches, while 0x400 is 8 away and does not.
    if (Address >= It->Base && Address - It->Base < It->Size) {
      return &*It;
    }
  }

  return nullptr;
}

void
Platform::Record (const Access &A)
{
  if (Recording) {
    Log.push_back (A);
  }

  // Accesses made by the hook come back through here: they are logged, but mInHook stops them from
  // calling it again. Events of width 0 are not bus accesses and skip the hook.
  if (AfterAccess && !mInHook && A.Width != 0) {
    mInHook = true;
    AfterAccess (A);
    mInHook = false;
  }
}

void
Platform::Tick ()
{
  // Port and MMIO accesses share this count. The first one over the budget throws before the clock
  // moves or a device sees it.
  if (++mBusAccesses > AccessBudget) {
    throw AccessBudgetExceeded ("simulated code spun past its access budget");
  }

  AdvanceTime (AccessCostNs);
}

void
Platform::AdvanceTime (UINT64 Ns)
{
  // Devices receive the new absolute time, not the step, so NowNs has to be updated before the
  // loop.
  NowNs += Ns;
  for (Device *Target : mDevices) {
    Target->Advance (NowNs);
  }
}

UINT64
Platform::BusRead (const std::vector<Mapping> &Map, Op Kind, UINT64 Address, UINT8 Width)
{
  // Time moves first, so the device answers with its state at the end of the access: a UART byte
  // finishing within this step is already on the wire when the status is read. Recording comes
  // last so the log and the hook get the final value.
  Tick ();
  const Mapping *M     = Find (Map, Address);
  UINT64         Value = M ? (M->Target->Read (Address - M->Base, Width) & WidthMask (Width)) : WidthMask (Width);
  Record ({ Kind, Address, Width, Value });
  return Value;
}

void
Platform::BusWrite (const std::vector<Mapping> &Map, Op Kind, UINT64 Address, UINT8 Width, UINT64 Value)
{
  Tick ();
  // Masked before the device and the log see it, so both get the same value. A write to an
  // unmapped address is dropped but still logged.
  Value &= WidthMask (Width);
  if (const Mapping *M = Find (Map, Address)) {
    M->Target->Write (Address - M->Base, Width, Value);
  }

  Record ({ Kind, Address, Width, Value });
}

UINT64
Platform::IoRead (UINT64 Port, UINT8 Width)
{
  // Counted even when Recording is off.
  IoAccessCount++;
  return BusRead (mIo, Op::IoRead, Port, Width);
}

void
Platform::IoWrite (UINT64 Port, UINT8 Width, UINT64 Value)
{
  IoAccessCount++;
  BusWrite (mIo, Op::IoWrite, Port, Width, Value);
}

UINT64
Platform::MmioRead (UINT64 Address, UINT8 Width)
{
  MmioAccessCount++;
  return BusRead (mMmio, Op::MmioRead, Address, Width);
}

void
Platform::MmioWrite (UINT64 Address, UINT8 Width, UINT64 Value)
{
  MmioAccessCount++;
  BusWrite (mMmio, Op::MmioWrite, Address, Width, Value);
}

void
Platform::SetInterrupts (bool Enabled)
{
  mInterruptsEnabled = Enabled;
  // Logged on each call, even if the flag already had this value.
  Record ({ Enabled ? Op::InterruptsOn : Op::InterruptsOff, 0, 0, 0 });
}

void
Platform::Breakpoint ()
{
  // Counted and logged before the callback, so OnBreakpoint sees its own breakpoint in both.
  BreakpointCount++;
  Record ({ Op::Breakpoint, 0, 0, 0 });
  if (OnBreakpoint) {
    OnBreakpoint ();
  }
}

void
Platform::RecordBootServiceCall (UINT64 Index, UINT64 Status)
{
  Record ({ Op::BootServiceCall, Index, 0, Status });
}

std::vector<Access>
Platform::IoTraffic (UINT64 First, UINT64 Last) const
{
  std::vector<Access> Result;
  for (const Access &A : Log) {
    // Both ends are inclusive and only the starting port is compared, so a wide access that begins
    // below First is left out.
    if ((A.Kind == Op::IoRead || A.Kind == Op::IoWrite) && A.Address >= First && A.Address <= Last) {
      Result.push_back (A);
    }
  }

  return Result;
}

std::vector<Access>
Platform::OfKind (Op Kind) const
{
  std::vector<Access> Result;
  for (const Access &A : Log) {
    if (A.Kind == Kind) {
      Result.push_back (A);
    }
  }

  return Result;
}

void
Platform::ClearLog ()
{
  // Empties the log only; the counters, the clock and the budget already used carry on.
  Log.clear ();
}

UINT64
RegisterFile::Read (UINT64 Offset, UINT8 Width)
{
  (void)Width;
  return Get (Offset);
}

void
RegisterFile::Write (UINT64 Offset, UINT8 Width, UINT64 Value)
{
  (void)Width;
  // Keyed by exact offset with the width ignored: a 4-byte write at 0 is one entry, and offset 1
  // still reads as the initial value.
  mValues[Offset] = Value;
}

UINT64
RegisterFile::Get (UINT64 Offset) const
{
  auto It = mValues.find (Offset);
  return It == mValues.end () ? mInitial : It->second;
}

}  // namespace Sim
