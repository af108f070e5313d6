/** @file
  Everything a UEFI driver or application of this tree includes first.
**/
#ifndef UEFI_H_
#define UEFI_H_

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiSystemTable.h>

#endif  // UEFI_H_
