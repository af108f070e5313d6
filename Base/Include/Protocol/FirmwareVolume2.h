/** @file
  Firmware volume protocol (PI 1.8, volume 3, "Firmware Volume2
  Protocol"): the DXE core puts one on a handle for every firmware volume it
  knows. The test applications read files' presence and types through
  ReadFile, DebugMask a driver's user-interface name through ReadSection;
  the other members are declared as opaque pointers for the layout.
**/
#ifndef PROTOCOL_FIRMWARE_VOLUME2_H_
#define PROTOCOL_FIRMWARE_VOLUME2_H_

#include <Uefi.h>
#include <Pi/PiFirmwareFile.h>

#define EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID \
  { 0x220E73B6, 0x6BDB, 0x4413, { 0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A } }

BASE_EXTERN_C_BEGIN

typedef struct _EFI_FIRMWARE_VOLUME2_PROTOCOL EFI_FIRMWARE_VOLUME2_PROTOCOL;

/// With Buffer NULL only the file's size, type and attributes are returned.
/// FoundType is the firmware file type byte (EFI_FV_FILETYPE).
typedef EFI_STATUS (EFIAPI *EFI_FV_READ_FILE) (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                               IN CONST EFI_GUID *NameGuid, IN OUT VOID **Buffer,
                                               IN OUT UINTN *BufferSize, OUT UINT8 *FoundType,
                                               OUT UINT32 *FileAttributes, OUT UINT32 *AuthenticationStatus);

/// One section of a file, without its header: with *Buffer NULL the volume
/// allocates it from pool (the caller frees it) and sets *BufferSize.
typedef EFI_STATUS (EFIAPI *EFI_FV_READ_SECTION) (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  IN CONST EFI_GUID *NameGuid, IN EFI_SECTION_TYPE SectionType,
                                                  IN UINTN SectionInstance, IN OUT VOID **Buffer,
                                                  IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus);

struct _EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID               *GetVolumeAttributes;
  VOID               *SetVolumeAttributes;
  EFI_FV_READ_FILE    ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  VOID               *WriteFile;
  VOID               *GetNextFile;
  UINT32              KeySize;
  EFI_HANDLE          ParentHandle;
  VOID               *GetInfo;
  VOID               *SetInfo;
};

BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadFile) == 16, "ReadFile");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 24, "ReadSection");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 48, "KeySize");
static_assert (OFFSET_OF (EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 56, "ParentHandle");
static_assert (sizeof (EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80, "EFI_FIRMWARE_VOLUME2_PROTOCOL");
#endif

#endif  // PROTOCOL_FIRMWARE_VOLUME2_H_
