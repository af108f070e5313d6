/** @file
  Firmware volume header (PI 1.8, volume 3, "Firmware Volume
  Header"), for building volumes and finding the volumes of a firmware
  image. Declarations for the host tools; fields are little endian.
**/
#ifndef PI_FIRMWARE_VOLUME_H_
#define PI_FIRMWARE_VOLUME_H_

#include <Uefi/UefiBaseType.h>

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

// The FFS2 file system: the file layout of PiFirmwareFile.h.
#define EFI_FIRMWARE_FILE_SYSTEM2_GUID \
  { 0x8C8CE578, 0x8A3D, 0x4F1C, { 0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3 } }

// FFS3: the same layout, plus large files (EFI_FFS_FILE_HEADER2).
#define EFI_FIRMWARE_FILE_SYSTEM3_GUID \
  { 0x5473C07A, 0x3DCB, 0x4DCA, { 0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A } }

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
constexpr UINT8  EFI_FVH_REVISION  = 0x02;

constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_STATUS      = 0x00000004;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_STICKY_WRITE     = 0x00000200;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_MEMORY_MAPPED    = 0x00000400;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ERASE_POLARITY   = 0x00000800;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ALIGNMENT_8      = 0x00030000;

typedef struct {
  UINT32 NumBlocks;
  UINT32 Length;
} EFI_FV_BLOCK_MAP_ENTRY;

typedef struct {
  UINT8                  ZeroVector[16];
  EFI_GUID               FileSystemGuid;
  UINT64                 FvLength;
  UINT32                 Signature;
  EFI_FVB_ATTRIBUTES_2   Attributes;
  UINT16                 HeaderLength;
  UINT16                 Checksum;  // the header's 16-bit words sum to zero
  UINT16                 ExtHeaderOffset;
  UINT8                  Reserved[1];
  UINT8                  Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];  // more entries follow; a zero entry ends the map
} EFI_FIRMWARE_VOLUME_HEADER;

// The optional extended header, at ExtHeaderOffset from the volume's start
// (usually inside the body of a pad file).
typedef struct {
  EFI_GUID FvName;
  UINT32   ExtHeaderSize;
} EFI_FIRMWARE_VOLUME_EXT_HEADER;

// Files in a volume start on 8-byte boundaries.
constexpr UINT32 FV_FILE_ALIGNMENT = 8;

static_assert (sizeof (EFI_FV_BLOCK_MAP_ENTRY) == 8, "EFI_FV_BLOCK_MAP_ENTRY");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16, "FileSystemGuid");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "FvLength");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "Signature");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44, "Attributes");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48, "HeaderLength");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50, "Checksum");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52, "ExtHeaderOffset");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55, "Revision");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56, "BlockMap");
static_assert (sizeof (EFI_FIRMWARE_VOLUME_HEADER) == 64, "EFI_FIRMWARE_VOLUME_HEADER");
static_assert (sizeof (EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "EFI_FIRMWARE_VOLUME_EXT_HEADER");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize) == 16, "ExtHeaderSize");

#endif  // PI_FIRMWARE_VOLUME_H_
