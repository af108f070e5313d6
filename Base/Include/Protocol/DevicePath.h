/** @file
  Device path protocol (UEFI 2.10, 10, "Device Path Protocol"): the
  nodes the test applications read or build. A path is a packed list of
  nodes, each starting with the 4-byte EFI_DEVICE_PATH_PROTOCOL header (type,
  subtype, 16-bit length of the whole node, little endian), closed by an end
  node.
**/
#ifndef PROTOCOL_DEVICE_PATH_H_
#define PROTOCOL_DEVICE_PATH_H_

#include <Uefi.h>

#define EFI_DEVICE_PATH_PROTOCOL_GUID  { 0x09576E91, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

#define MEDIA_DEVICE_PATH              0x04
#define MEDIA_FILEPATH_DP              0x04  ///< file path: a NUL-terminated CHAR16 path follows the header
#define MEDIA_PIWG_FW_FILE_DP          0x06  ///< firmware file: its file name GUID follows the header
#define END_DEVICE_PATH_TYPE           0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF

BASE_EXTERN_C_BEGIN

/// A firmware file inside the firmware volume that the path before it names.
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID                 FvFileName;
} MEDIA_FW_VOL_FILEPATH_DEVICE_PATH;

BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (sizeof (EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL");
static_assert (OFFSET_OF (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName) == 4,
               "MEDIA_FW_VOL_FILEPATH_DEVICE_PATH.FvFileName");
static_assert (sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "MEDIA_FW_VOL_FILEPATH_DEVICE_PATH");
#endif

#endif  // PROTOCOL_DEVICE_PATH_H_
