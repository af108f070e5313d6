// The integrity bytes of volumes and files, as the DXE core's firmware
// volume driver checks them: a file whose header checksum fails is skipped
// by the dispatcher without a word.
#include "FirmwareImageLib.h"

namespace FirmwareImage {

UINT8
CalculateSum8 (const UINT8 *Buffer, size_t Size)
{
  // Every addition is cut back to 8 bits, so the sum wraps: 0x12 + 0xF0 = 0x102 leaves 0x02. A
  // Size of 0 gives 0.
  UINT8 Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Sum = (UINT8)(Sum + Buffer[Index]);
  }

  return Sum;
}

// The byte that brings the sum of the range to zero: a sum of 0x02 gives 0xFE. A sum of 0 gives
// 0x100, which the cast turns into 0.
UINT8
CalculateCheckSum8 (const UINT8 *Buffer, size_t Size)
{
  return (UINT8)(0x100 - CalculateSum8 (Buffer, Size));
}

UINT16
CalculateSum16 (const UINT8 *Buffer, size_t Size)
{
  UINT16 Sum = 0;
  // Words are little-endian, and the last byte of an odd Size is left out.
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Sum = (UINT16)(Sum + (Buffer[Index] | (Buffer[Index + 1] << 8)));
  }

  return Sum;
}

UINT16
CalculateCheckSum16 (const UINT8 *Buffer, size_t Size)
{
  return (UINT16)(0x10000 - CalculateSum16 (Buffer, Size));
}

void
Write24 (UINT8 *Field, UINT32 Value)
{
  // Bits 24 and up of Value are dropped, so 0x123456 is stored as 56 34 12.
  Field[0] = (UINT8)Value;
  Field[1] = (UINT8)(Value >> 8);
  Field[2] = (UINT8)(Value >> 16);
}

UINT32
Read24 (const UINT8 *Field)
{
  return Field[0] | (Field[1] << 8) | ((UINT32)Field[2] << 16);
}

namespace {

constexpr size_t kHeaderChecksum = OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck);
constexpr size_t kFileChecksum   = kHeaderChecksum + 1;
constexpr size_t kState          = OFFSET_OF (EFI_FFS_FILE_HEADER, State);
constexpr size_t kAttributes     = OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes);

}  // namespace

bool
HeaderChecksumHolds (const UINT8 *File, size_t HeaderSize)
{
  // The sum covers the whole header, its own checksum byte included. State and the file checksum
  // are then subtracted, because SealFile computed the header checksum with both at zero.
  UINT8 Sum = CalculateSum8 (File, HeaderSize);
  Sum       = (UINT8)(Sum - File[kState]);
  Sum       = (UINT8)(Sum - File[kFileChecksum]);
  return Sum == 0;
}

bool
DataChecksumHolds (const UINT8 *File, size_t HeaderSize, size_t Size)
{
  const UINT8 Stored = File[kFileChecksum];
  if ((File[kAttributes] & FFS_ATTRIB_CHECKSUM) == 0) {
    return Stored == FFS_FIXED_CHECKSUM;
  }

  // Size must be at least HeaderSize, or the subtraction wraps.
  return (UINT8)(CalculateSum8 (File + HeaderSize, Size - HeaderSize) + Stored) == 0;
}

void
SealFile (UINT8 *File, size_t HeaderSize, size_t Size)
{
  // The attributes and all other header fields must be final before this call, since the header
  // checksum covers them. State is put back last.
  const UINT8 Kept      = File[kState];
  File[kHeaderChecksum] = 0;
  File[kFileChecksum]   = 0;
  File[kState]          = 0;
  // This must come before the file checksum is stored, while that byte is still zero.
  File[kHeaderChecksum] = CalculateCheckSum8 (File, HeaderSize);
  File[kFileChecksum]   = (File[kAttributes] & FFS_ATTRIB_CHECKSUM) != 0
                            ? CalculateCheckSum8 (File + HeaderSize, Size - HeaderSize)
                            : FFS_FIXED_CHECKSUM;
  File[kState]          = Kept;
}

}  // namespace FirmwareImage
