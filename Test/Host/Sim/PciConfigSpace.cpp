// PCI configuration mechanism 1 model.
#include "PciConfigSpace.h"

namespace Sim {
namespace {
using PciConfig::Cf8Address;
// Equals 4 (0xCFC - 0xCF8): offsets 0 to 3 of the 8-port mapping belong to the address register
// and 4 to 7 to the data window, so Read and Write branch on it.
constexpr UINT64 DataOffset = PciConfig::DataPort - PciConfig::AddressPort;
}  // namespace

PciConfigSpace::PciConfigSpace (Platform &Board)
{
  Board.MapIo (PciConfig::AddressPort, 8, *this);
  AddFunction ({ 0, 0, 0 });
  AddFunction ({ 0, 31, 0 });
  AddFunction ({ 0, 31, 1 });
}

void
PciConfigSpace::AddFunction (PciFunction F)
{
  // try_emplace leaves the bytes of a function already present untouched, which lets Set8 call
  // this before each store. A new function starts zeroed.
  mSpace.try_emplace (F, Space {});
}

void
PciConfigSpace::RemoveFunction (PciFunction F)
{
  mSpace.erase (F);
}

void
PciConfigSpace::Set8 (PciFunction F, UINT8 Register, UINT8 Value)
{
  AddFunction (F);
  mSpace[F][Register] = Value;
}

void
PciConfigSpace::Set32 (PciFunction F, UINT8 Register, UINT32 Value)
{
  // Stores little-endian: 0xFD000004 at register 0x10 puts 0x04 in 0x10 and 0xFD in 0x13. The
  // UINT8 cast wraps past 0xFF to register 0.
  for (unsigned I = 0; I < 4; I++) {
    Set8 (F, (UINT8)(Register + I), (UINT8)(Value >> (8 * I)));
  }
}

UINT8
PciConfigSpace::Get8 (PciFunction F, UINT8 Register) const
{
  auto It = mSpace.find (F);
  return It == mSpace.end () ? 0xFF : It->second[Register];
}

UINT32
PciConfigSpace::Get32 (PciFunction F, UINT8 Register) const
{
  UINT32 Value = 0;
  for (unsigned I = 0; I < 4; I++) {
    Value |= (UINT32)Get8 (F, (UINT8)(Register + I)) << (8 * I);
  }

  return Value;
}

std::vector<PciConfigSpace::ConfigAccess>
PciConfigSpace::Writes () const
{
  std::vector<ConfigAccess> Result;
  for (const ConfigAccess &A : Accesses) {
    if (A.IsWrite) {
      Result.push_back (A);
    }
  }

  return Result;
}

PciConfigSpace::Space *
PciConfigSpace::Addressed (PciFunction *Target)
{
  *Target = { (UINT8)Cf8Address::Bus.Get (Address), (UINT8)Cf8Address::Device.Get (Address),
              (UINT8)Cf8Address::Function.Get (Address) };
  // Target is filled in before this check because the callers log it even when no function
  // answers.
  if (!Cf8Address::Enable.IsSet (Address)) {
    return nullptr;  // not a configuration cycle
  }

  auto It = mSpace.find (*Target);
  return It == mSpace.end () ? nullptr : &It->second;
}

UINT64
PciConfigSpace::Read (UINT64 Offset, UINT8 Width)
{
  // Address register traffic returns here and is not added to Accesses. The all-ones value is cut
  // to the access width by Platform::BusRead.
  if (Offset < DataOffset) {
    // Only whole-dword accesses reach the address register.
    return (Offset == 0 && Width == 4) ? Address : ~0ULL;
  }

  PciFunction Target;
  Space      *Regs     = Addressed (&Target);
  // The dword's register number plus the byte offset in the window. With Address 0x8000F910
  // (device 31, function 1, register 0x10), a read of port 0xCFE has offset 6 and gives 0x10 + 2 =
  // 0x12.
  UINT8       Register = (UINT8)((Cf8Address::Register.Mask () & Address) + (Offset - DataOffset));
  UINT32      Value    = 0;
  for (unsigned I = 0; I < Width; I++) {
    Value |= (UINT32)(Regs ? (*Regs)[(UINT8)(Register + I)] : 0xFF) << (8 * I);
  }

  Accesses.push_back ({ false, Target, Register, Width, Value, Regs != nullptr });
  return Value;
}

void
PciConfigSpace::Write (UINT64 Offset, UINT8 Width, UINT64 Value)
{
  if (Offset < DataOffset) {
    if (Offset == 0 && Width == 4) {
      Address = (UINT32)Value & Cf8Address::Implemented;
    }

    return;
  }

  PciFunction Target;
  Space      *Regs     = Addressed (&Target);
  UINT8       Register = (UINT8)((Cf8Address::Register.Mask () & Address) + (Offset - DataOffset));
  // A write with no function behind it stores nothing but is still logged below, with Present
  // false.
  if (Regs != nullptr) {
    for (unsigned I = 0; I < Width; I++) {
      (*Regs)[(UINT8)(Register + I)] = (UINT8)(Value >> (8 * I));
    }
  }

  Accesses.push_back ({ true, Target, Register, Width, (UINT32)Value, Regs != nullptr });
}

}  // namespace Sim
