/** @file
  Firmware file system layouts (PI 1.8, volume 3, "Firmware File
  System"): the FFS file header, the section headers and the dependency
  expression opcodes that a DXE driver file carries, and the encapsulation
  sections a firmware image nests volumes in.

  Declarations for the host tools that pack and edit firmware images;
  multi-byte fields are little endian, as on the x86-64 host.
**/
#ifndef PI_FIRMWARE_FILE_H_
#define PI_FIRMWARE_FILE_H_

#include <Uefi/UefiBaseType.h>

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;

constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW                   = 0x01;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM              = 0x02;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SECURITY_CORE         = 0x03;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEI_CORE              = 0x04;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DXE_CORE              = 0x05;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEIM                  = 0x06;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DRIVER                = 0x07;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER  = 0x08;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION           = 0x09;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SMM                   = 0x0A;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_SMM_DXE      = 0x0C;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SMM_CORE              = 0x0D;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_PAD               = 0xF0;

// File attributes. Without FFS_ATTRIB_CHECKSUM the file checksum byte holds
// the fixed value FFS_FIXED_CHECKSUM instead of a sum over the data.
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_FIXED      = 0x04;
// Required alignment of the file's data: 0 is none, 1..7 are 16 bytes to
// 64 KiB; with FFS_ATTRIB_DATA_ALIGNMENT_2 larger steps still.
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT   = 0x38;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_CHECKSUM         = 0x40;
constexpr UINT8                   FFS_FIXED_CHECKSUM          = 0xAA;

// State bits, in their set (non-erased) sense. A complete, valid file has the
// first three set; a volume whose erase polarity is 1 stores them inverted.
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_VALID        = 0x02;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DATA_VALID          = 0x04;
constexpr EFI_FFS_FILE_STATE EFI_FILE_MARKED_FOR_UPDATE   = 0x08;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DELETED             = 0x10;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_INVALID      = 0x20;

typedef union {
  struct {
    UINT8 Header;
    UINT8 File;
  } Checksum;
  UINT16 Checksum16;
} EFI_FFS_INTEGRITY_CHECK;

typedef struct {
  EFI_GUID                Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE         Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8                   Size[3];  // whole file, header included
  EFI_FFS_FILE_STATE      State;
} EFI_FFS_FILE_HEADER;

// A file with FFS_ATTRIB_LARGE_FILE (FFS3 volumes only) has Size at zero and
// its size here.
typedef struct {
  EFI_FFS_FILE_HEADER Header;
  UINT64              ExtendedSize;
} EFI_FFS_FILE_HEADER2;

typedef struct {
  UINT8            Size[3];  // whole section, header included
  EFI_SECTION_TYPE Type;
} EFI_COMMON_SECTION_HEADER;

// A section whose Size reads 0xFFFFFF carries its size here.
typedef struct {
  UINT8            Size[3];
  EFI_SECTION_TYPE Type;
  UINT32           ExtendedSize;
} EFI_COMMON_SECTION_HEADER2;

// An encapsulation section whose data a GUID-named method (a decompressor, a
// signature check) turns into further sections; the data starts DataOffset
// bytes from the section's start.
typedef struct {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID                  SectionDefinitionGuid;
  UINT16                    DataOffset;
  UINT16                    Attributes;
} EFI_GUID_DEFINED_SECTION;

constexpr UINT16 EFI_GUIDED_SECTION_PROCESSING_REQUIRED = 0x01;
constexpr UINT16 EFI_GUIDED_SECTION_AUTH_STATUS_VALID   = 0x02;

// The GUID-defined section method of LZMA-compressed data: an LZMA "alone"
// stream (13-byte header: properties, dictionary size, uncompressed size).
#define LZMA_CUSTOM_DECOMPRESS_GUID { 0xEE4E5898, 0x3914, 0x4259, { 0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF } }

constexpr EFI_SECTION_TYPE EFI_SECTION_GUID_DEFINED          = 0x02;
constexpr EFI_SECTION_TYPE EFI_SECTION_PE32                  = 0x10;
constexpr EFI_SECTION_TYPE EFI_SECTION_TE                    = 0x12;
constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX             = 0x13;
constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION               = 0x14;
constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE        = 0x15;
constexpr EFI_SECTION_TYPE EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
constexpr EFI_SECTION_TYPE EFI_SECTION_RAW                   = 0x19;
constexpr EFI_SECTION_TYPE EFI_SECTION_PEI_DEPEX             = 0x1B;
constexpr EFI_SECTION_TYPE EFI_SECTION_MM_DEPEX              = 0x1C;

// The build's version, for firmware tools that list what an image holds: a
// build number, then a NUL-terminated UCS-2 string filling the section.
typedef struct {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT16                    BuildNumber;
  CHAR16                    VersionString[1];
} EFI_VERSION_SECTION;

// Dependency expression opcodes (PI 1.8, volume 2, 10.7), a postfix
// program: PUSH <GUID> END waits for one protocol, TRUE END lets the
// dispatcher start the driver at once. BEFORE, AFTER and PUSH take a GUID.
constexpr UINT8 EFI_DEP_BEFORE = 0x00;
constexpr UINT8 EFI_DEP_AFTER  = 0x01;
constexpr UINT8 EFI_DEP_PUSH   = 0x02;
constexpr UINT8 EFI_DEP_AND    = 0x03;
constexpr UINT8 EFI_DEP_OR     = 0x04;
constexpr UINT8 EFI_DEP_NOT    = 0x05;
constexpr UINT8 EFI_DEP_TRUE   = 0x06;
constexpr UINT8 EFI_DEP_FALSE  = 0x07;
constexpr UINT8 EFI_DEP_END    = 0x08;
constexpr UINT8 EFI_DEP_SOR    = 0x09;

// Largest size that the 24-bit size fields can hold.
constexpr UINT32 FFS_MAX_24BIT_SIZE = 0xFFFFFF;

// Sections start on 4-byte boundaries within the file.
constexpr UINT32 FFS_SECTION_ALIGNMENT = 4;

static_assert (sizeof (EFI_FFS_INTEGRITY_CHECK) == 2, "EFI_FFS_INTEGRITY_CHECK");
static_assert (sizeof (EFI_FFS_FILE_HEADER) == 24, "EFI_FFS_FILE_HEADER");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck) == 16, "IntegrityCheck");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, Type) == 18, "Type");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes) == 19, "Attributes");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, Size) == 20, "Size");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, State) == 23, "State");
static_assert (sizeof (EFI_FFS_FILE_HEADER2) == 32, "EFI_FFS_FILE_HEADER2");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER2, ExtendedSize) == 24, "ExtendedSize");
static_assert (sizeof (EFI_COMMON_SECTION_HEADER) == 4, "EFI_COMMON_SECTION_HEADER");
static_assert (OFFSET_OF (EFI_COMMON_SECTION_HEADER, Type) == 3, "section Type");
static_assert (sizeof (EFI_COMMON_SECTION_HEADER2) == 8, "EFI_COMMON_SECTION_HEADER2");
static_assert (OFFSET_OF (EFI_COMMON_SECTION_HEADER2, ExtendedSize) == 4, "section ExtendedSize");
static_assert (sizeof (EFI_GUID_DEFINED_SECTION) == 24, "EFI_GUID_DEFINED_SECTION");
static_assert (OFFSET_OF (EFI_GUID_DEFINED_SECTION, SectionDefinitionGuid) == 4, "SectionDefinitionGuid");
static_assert (OFFSET_OF (EFI_GUID_DEFINED_SECTION, DataOffset) == 20, "DataOffset");
static_assert (OFFSET_OF (EFI_GUID_DEFINED_SECTION, Attributes) == 22, "guided Attributes");
static_assert (sizeof (EFI_VERSION_SECTION) == 8, "EFI_VERSION_SECTION");
static_assert (OFFSET_OF (EFI_VERSION_SECTION, BuildNumber) == 4, "BuildNumber");
static_assert (OFFSET_OF (EFI_VERSION_SECTION, VersionString) == 6, "VersionString");

#endif  // PI_FIRMWARE_FILE_H_
