/** @file
  A stand-in HII provider that first adds a debug-level HOB to the
  firmware's own HOB list, so that Quorlane, which the dispatcher starts only
  once the HII source GUID is published, finds the level by walking the real
  list.

  The list cannot be grown where it lies: the DXE core took the free memory
  above the end HOB (the hand-off table's free range) into its own memory
  map, so a HOB written there would land in memory that someone else may
  own. Instead the provider copies the whole list into pool memory, puts the
  level HOB after the last real HOB, ends the copy, and points the HOB list's
  configuration-table entry at it. The original stays where it is: the DXE
  core and drivers dispatched earlier still hold its address.

  LongHobProviderEntry, the entry of the bench's build of this file, puts
  LongListPaddingHobs GUID HOBs of another name before the level HOB, so the
  bench sees what a long HOB list costs the driver's search for it.
**/
#include "DispatchTest.h"

#include <Guid/HobList.h>
#include <Library/BaseMemoryLib.h>
#include <Pi/PiHob.h>
#include <ExpectedGuids.h>

namespace {
EFI_GUID mHobListGuid   = HOB_LIST_GUID;
EFI_GUID mLevelHobGuid  = EXPECTED_DEBUG_LEVEL_HOB_GUID;
EFI_GUID mHiiSourceGuid = EXPECTED_HII_SOURCE_GUID;

struct LevelHob {
  EFI_HOB_GUID_TYPE Hob;
  UINT32            Level;
  UINT32            Padding;  // HOBs are 8-byte multiples
};
static_assert (sizeof (LevelHob) == 32, "level HOB: GUID HOB header, 4 data bytes, padding");
static_assert (OFFSET_OF (LevelHob, Level) == 24, "level at the GUID HOB's data");

// The interface content is only a tag; Quorlane hands on its address.
UINT64 mInterface = 0x4256525042484C54ULL;  // "TLHBPRVB"

// The other HOBs of the long list: GUID HOBs of a name nobody looks for,
// each the size of a level HOB, so that the walk compares every name.
constexpr UINTN LongListPaddingHobs = 400;
EFI_GUID        mPaddingHobGuid = { 0xB61DCD7E, 0xCA01, 0x4E5D, { 0xBA, 0x0B, 0x4C, 0x55, 0x26, 0xC1, 0x70, 0x54 } };

// Bounds the walk over the firmware's list: a list without an end HOB, or
// a HOB of length 0, must not run the copy through all of memory.
constexpr UINTN MaxHobListBytes = (UINTN)1024 * 1024;

VOID *
FindHobList (EFI_SYSTEM_TABLE *SystemTable)
{
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &mHobListGuid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

// Bytes of the list before its end HOB; 0 when the list is malformed.
UINTN
HobListLength (CONST UINT8 *List)
{
  UINTN Offset = 0;
  while (Offset + sizeof (EFI_HOB_GENERIC_HEADER) <= MaxHobListBytes) {
    auto *Header = reinterpret_cast<CONST EFI_HOB_GENERIC_HEADER *> (List + Offset);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Offset;
    }

    if (Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return 0;
    }

    Offset += Header->HobLength;
  }

  return 0;
}

EFI_STATUS
AddLevelHob (EFI_SYSTEM_TABLE *SystemTable, UINT32 Level, UINTN PaddingHobs)
{
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  auto              *List         = static_cast<CONST UINT8 *> (FindHobList (SystemTable));
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }

  UINTN Length = HobListLength (List);
  if (Length == 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  UINT8     *Copy   = nullptr;
  UINTN      Added  = (PaddingHobs + 1) * sizeof (LevelHob);
  EFI_STATUS Status = BootServices->AllocatePool (EfiBootServicesData, Length + Added + sizeof (EFI_HOB_GENERIC_HEADER),
                                                  reinterpret_cast<VOID **> (&Copy));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyMem (Copy, List, Length);

  LevelHob Hob             = {};
  Hob.Hob.Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  Hob.Hob.Header.HobLength = sizeof (LevelHob);
  Hob.Hob.Name             = mPaddingHobGuid;
  for (UINTN Index = 0; Index < PaddingHobs; Index++) {
    Hob.Level = (UINT32)Index;
    CopyMem (Copy + Length + Index * sizeof (Hob), &Hob, sizeof (Hob));
  }

  Hob.Hob.Name = mLevelHobGuid;
  Hob.Level    = Level;
  CopyMem (Copy + Length + PaddingHobs * sizeof (Hob), &Hob, sizeof (Hob));

  EFI_HOB_GENERIC_HEADER End = { EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof (EFI_HOB_GENERIC_HEADER), 0 };
  CopyMem (Copy + Length + Added, &End, sizeof (End));

  Status = BootServices->InstallConfigurationTable (&mHobListGuid, Copy);
  if (EFI_ERROR (Status)) {
    BootServices->FreePool (Copy);
  }

  return Status;
}

// Without the HOB there is nothing to test: publish nothing, so that
// Quorlane is not started and the checker says so.
EFI_STATUS
ProvideLevelHob (EFI_SYSTEM_TABLE *SystemTable, UINTN PaddingHobs)
{
  EFI_STATUS Status = AddLevelHob (SystemTable, DISPATCH_TEST_HOB_LEVEL, PaddingHobs);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_HANDLE Handle = NULL;
  return SystemTable->BootServices->InstallProtocolInterface (&Handle, &mHiiSourceGuid, EFI_NATIVE_INTERFACE,
                                                              &mInterface);
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
LevelHobProviderEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  return ProvideLevelHob (SystemTable, 0);
}

extern "C" EFI_STATUS EFIAPI
LongHobProviderEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  return ProvideLevelHob (SystemTable, LongListPaddingHobs);
}
