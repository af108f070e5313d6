/** @file
  PI hand-off block (HOB) layouts (PI 1.8, volume 3, "HOB Code
  Definitions"). Only the generic header and the GUID extension are read by
  this tree.
**/
#ifndef PI_HOB_H_
#define PI_HOB_H_

#include <Uefi/UefiBaseType.h>

#define EFI_HOB_TYPE_GUID_EXTENSION  0x0004
#define EFI_HOB_TYPE_UNUSED          0xFFFE
#define EFI_HOB_TYPE_END_OF_HOB_LIST 0xFFFF

typedef struct {
  UINT16 HobType;
  UINT16 HobLength;  // whole HOB, header included
  UINT32 Reserved;
} EFI_HOB_GENERIC_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID               Name;
  // Data follows, HobLength - sizeof (EFI_HOB_GUID_TYPE) bytes.
} EFI_HOB_GUID_TYPE;

#ifdef __cplusplus
static_assert (sizeof (EFI_HOB_GENERIC_HEADER) == 8, "EFI_HOB_GENERIC_HEADER");
static_assert (OFFSET_OF (EFI_HOB_GENERIC_HEADER, HobLength) == 2, "HobLength");
static_assert (OFFSET_OF (EFI_HOB_GUID_TYPE, Name) == 8, "EFI_HOB_GUID_TYPE.Name");
static_assert (sizeof (EFI_HOB_GUID_TYPE) == 24, "GUID HOB data starts at 24");
#endif

#endif  // PI_HOB_H_
