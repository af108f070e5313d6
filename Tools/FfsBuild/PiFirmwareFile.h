/** @file
  Firmware file system layouts (PI specification, volume 3, "Firmware File
  System"): the FFS file header, the common section header and the dependency
  expression opcodes that a DXE driver file carries.

  Host-side declarations for the image packer; multi-byte fields are little
  endian, as on the x86-64 host that writes them.
**/
#ifndef PI_FIRMWARE_FILE_H_
#define PI_FIRMWARE_FILE_H_

#include <Uefi/UefiBaseType.h>

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;

constexpr EFI_FV_FILETYPE  EFI_FV_FILETYPE_DRIVER = 0x07;

// File attributes. Without FFS_ATTRIB_CHECKSUM the file checksum byte holds
// the fixed value FFS_FIXED_CHECKSUM instead of a sum over the data.
constexpr EFI_FFS_FILE_ATTRIBUTES  FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr EFI_FFS_FILE_ATTRIBUTES  FFS_ATTRIB_FIXED      = 0x04;
constexpr EFI_FFS_FILE_ATTRIBUTES  FFS_ATTRIB_CHECKSUM   = 0x40;
constexpr UINT8                    FFS_FIXED_CHECKSUM    = 0xAA;

// State bits, in their set (non-erased) sense. A complete, valid file has the
// first three set; a volume whose erase polarity is 1 stores them inverted.
constexpr EFI_FFS_FILE_STATE  EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr EFI_FFS_FILE_STATE  EFI_FILE_HEADER_VALID        = 0x02;
constexpr EFI_FFS_FILE_STATE  EFI_FILE_DATA_VALID          = 0x04;

typedef union {
  struct {
    UINT8    Header;
    UINT8    File;
  } Checksum;
  UINT16    Checksum16;
} EFI_FFS_INTEGRITY_CHECK;

typedef struct {
  EFI_GUID                   Name;
  EFI_FFS_INTEGRITY_CHECK    IntegrityCheck;
  EFI_FV_FILETYPE            Type;
  EFI_FFS_FILE_ATTRIBUTES    Attributes;
  UINT8                      Size[3];  // whole file, header included
  EFI_FFS_FILE_STATE         State;
} EFI_FFS_FILE_HEADER;

typedef struct {
  UINT8               Size[3];  // whole section, header included
  EFI_SECTION_TYPE    Type;
} EFI_COMMON_SECTION_HEADER;

constexpr EFI_SECTION_TYPE  EFI_SECTION_PE32           = 0x10;
constexpr EFI_SECTION_TYPE  EFI_SECTION_DXE_DEPEX      = 0x13;
constexpr EFI_SECTION_TYPE  EFI_SECTION_USER_INTERFACE = 0x15;

// Dependency expression opcodes used by a DXE driver that waits for one
// protocol: PUSH <GUID> END.
constexpr UINT8  EFI_DEP_PUSH = 0x02;
constexpr UINT8  EFI_DEP_END  = 0x08;

// Largest size that the 24-bit size fields can hold.
constexpr UINT32  FFS_MAX_24BIT_SIZE = 0xFFFFFF;

// Sections start on 4-byte boundaries within the file.
constexpr UINT32  FFS_SECTION_ALIGNMENT = 4;

static_assert (sizeof (EFI_FFS_INTEGRITY_CHECK) == 2, "EFI_FFS_INTEGRITY_CHECK");
static_assert (sizeof (EFI_FFS_FILE_HEADER) == 24, "EFI_FFS_FILE_HEADER");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck) == 16, "IntegrityCheck");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, Type) == 18, "Type");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes) == 19, "Attributes");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, Size) == 20, "Size");
static_assert (OFFSET_OF (EFI_FFS_FILE_HEADER, State) == 23, "State");
static_assert (sizeof (EFI_COMMON_SECTION_HEADER) == 4, "EFI_COMMON_SECTION_HEADER");
static_assert (OFFSET_OF (EFI_COMMON_SECTION_HEADER, Type) == 3, "section Type");

#endif // PI_FIRMWARE_FILE_H_
