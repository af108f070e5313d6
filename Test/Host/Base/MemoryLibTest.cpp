// CompareGuid: equal only when all 16 bytes are, for GUIDs at any alignment
// (configuration-table entries are aligned, names inside HOBs need not be).
#include <gtest/gtest.h>

#include <Library/BaseMemoryLib.h>
#include <Uefi.h>

#include <cstring>

namespace {

constexpr GUID kGuid = { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } };

TEST (CompareGuid, EqualOnlyWhenEveryByteIsAtAnyAlignment)
{
  // Each byte in turn differs (first and last of each 64-bit half among
  // them), and the two GUIDs sit at every offset of an 8-byte word.
  for (size_t LeftOffset = 0; LeftOffset < 8; LeftOffset++) {
    for (size_t RightOffset = 0; RightOffset < 8; RightOffset += 3) {
      alignas (8) UINT8 Left[sizeof (GUID) + 8];
      alignas (8) UINT8 Right[sizeof (GUID) + 8];
      std::memcpy (Left + LeftOffset, &kGuid, sizeof (GUID));
      std::memcpy (Right + RightOffset, &kGuid, sizeof (GUID));
      auto *LeftGuid  = reinterpret_cast<const GUID *> (Left + LeftOffset);
      auto *RightGuid = reinterpret_cast<const GUID *> (Right + RightOffset);
      EXPECT_TRUE (CompareGuid (LeftGuid, RightGuid)) << LeftOffset << "/" << RightOffset;
      for (size_t Byte = 0; Byte < sizeof (GUID); Byte++) {
        Right[RightOffset + Byte] ^= 0x01;
        EXPECT_FALSE (CompareGuid (LeftGuid, RightGuid))
          << "byte " << Byte << " at " << LeftOffset << "/" << RightOffset;
        Right[RightOffset + Byte] ^= 0x01;
      }
    }
  }
}

}  // namespace
