// The mechanism-1 PCI library on the simulated configuration space: a byte
// register anywhere in its dword goes through its own byte lane of the data
// window (0xCFC + register bits 1:0), and a byte write leaves the other three
// bytes of the dword alone.
#include <gtest/gtest.h>

#include <Library/PciLib.h>

#include "Sim/PciConfigSpace.h"
#include "Sim/SimPlatform.h"

namespace {
using namespace Sim;

constexpr PciFunction kLpc    = { 0, 31, 0 };
constexpr UINT32      kMarker = 0x8000F804;  // left in 0xCF8 by "someone else"

class PciLib : public testing::Test {
protected:
  void SetUp () override
  {
    // Every byte differs, so a read from the wrong lane shows.
    for (unsigned Register = 0; Register < 256; Register++) {
      Pci.Set8 (kLpc, (UINT8)Register, (UINT8)(0x5A ^ (Register * 7)));
    }

    Pci.Address = kMarker;
  }

  Platform       Board;
  PciConfigSpace Pci { Board };
};

constexpr UINT8 kRegisters[] = { 0x40, 0x41, 0x42, 0x43, 0x81, 0xFE, 0xFF };

TEST_F (PciLib, Read8TakesTheRegistersOwnByteLane)
{
  for (UINT8 Register : kRegisters) {
    SCOPED_TRACE (Register);
    Pci.Accesses.clear ();
    EXPECT_EQ (PciRead8 (PCI_LIB_ADDRESS (0, 31, 0, Register)), Pci.Get8 (kLpc, Register));
    ASSERT_EQ (Pci.Accesses.size (), 1u);
    EXPECT_EQ (Pci.Accesses[0].Register, Register);
    EXPECT_EQ (Pci.Accesses[0].Width, 1);
    EXPECT_EQ (Pci.Address, kMarker);
  }
}

TEST_F (PciLib, Write8ChangesOnlyItsByte)
{
  for (UINT8 Register : kRegisters) {
    SCOPED_TRACE (Register);
    const UINT8  Dword  = Register & ~3;
    const UINT32 Before = Pci.Get32 (kLpc, Dword);
    const UINT8  Value  = (UINT8)~Pci.Get8 (kLpc, Register);
    EXPECT_EQ (PciWrite8 (PCI_LIB_ADDRESS (0, 31, 0, Register), Value), Value);
    const unsigned Shift = 8 * (Register & 3);
    EXPECT_EQ (Pci.Get32 (kLpc, Dword), (Before & ~(0xFFu << Shift)) | ((UINT32)Value << Shift));
    EXPECT_EQ (Pci.Address, kMarker);
  }

  for (const auto &Write : Pci.Writes ()) {
    EXPECT_EQ (Write.Width, 1);
  }
}

}  // namespace
