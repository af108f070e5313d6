/** @file
  The vendor GUID of the image signature databases (db, dbx) that the
  firmware checks every image against under Secure Boot.
**/
#ifndef GUID_IMAGE_AUTHENTICATION_H_
#define GUID_IMAGE_AUTHENTICATION_H_

#include <Uefi/UefiBaseType.h>

#define EFI_IMAGE_SECURITY_DATABASE_GUID \
  { 0xD719B2CB, 0x3D3A, 0x4596, { 0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F } }

#endif  // GUID_IMAGE_AUTHENTICATION_H_
