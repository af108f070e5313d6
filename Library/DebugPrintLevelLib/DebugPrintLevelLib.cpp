/** @file
  Debug print level library and the debug mask protocol.

  The constructor runs first among the module's library constructors, before
  gBS exists, so it and every later level query reach boot services through
  the system table the constructor was given and saved.
**/
#include "DebugPrintLevelLibInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/CmosLib.h>
#include <Pi/PiHob.h>
#include <Register/QuorlaneCmos.h>

namespace {
// CMOS may be read only where the caller's TPL allows waiting on the bus.
constexpr EFI_TPL HighestCmosTpl = TPL_CALLBACK;

//
// HOB layout: generic header (type at 0, length at 2), GUID-extension name at
// 8, data at 24. A level HOB must carry at least the four level bytes.
//
constexpr UINTN HobTypeOffset   = OFFSET_OF (EFI_HOB_GENERIC_HEADER, HobType);
constexpr UINTN HobLengthOffset = OFFSET_OF (EFI_HOB_GENERIC_HEADER, HobLength);
constexpr UINTN HobNameOffset   = OFFSET_OF (EFI_HOB_GUID_TYPE, Name);
constexpr UINTN HobDataOffset   = sizeof (EFI_HOB_GUID_TYPE);
constexpr UINTN HobHeaderSize   = sizeof (EFI_HOB_GENERIC_HEADER);
constexpr UINTN LevelHobMinimum = HobDataOffset + sizeof (UINT32);
static_assert (HobDataOffset == 24 && LevelHobMinimum == 28, "PI GUID-extension HOB layout");

//
// HOB fields are read through __builtin_memcpy of their whole width, which
// the compiler turns into plain loads that are safe at any alignment: the
// list comes from another firmware phase, and a HOB with a length that is
// not a multiple of 8 leaves the next one unaligned. The walk visits every
// HOB of the list before the level HOB (70 and more on OVMF), so a call per
// byte here was most of the driver's start-up.
//
template <typename T>
T
ReadHobField (IN CONST UINT8 *Hob, IN UINTN Offset)
{
  T Value;
  __builtin_memcpy (&Value, Hob + Offset, sizeof (Value));
  return Value;
}

// The type and length, the first four bytes of every HOB, in one load.
struct HobTypeAndLength {
  UINT16 Type;
  UINT16 Length;
};
static_assert (sizeof (HobTypeAndLength) == HobLengthOffset + sizeof (UINT16) && HobTypeOffset == 0,
               "HOB type and length lead the generic header");

// A GUID as two 64-bit words, so that a name is compared in two compares.
struct GuidWords {
  UINT64 Low;
  UINT64 High;
};
static_assert (sizeof (GuidWords) == sizeof (EFI_GUID), "GUID in two 64-bit words");

constexpr GuidWords LevelHobName = __builtin_bit_cast (GuidWords, DebugLevelHobGuid);

// The VendorTable of the first configuration-table entry named HobListGuid.
CONST UINT8 *
FindHobList (IN CONST EFI_SYSTEM_TABLE *SystemTable)
{
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    CONST EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
    if (CompareGuid (&Entry.VendorGuid, &HobListGuid)) {
      return static_cast<CONST UINT8 *> (Entry.VendorTable);
    }
  }

  return nullptr;
}

//
// Walks the HOB list to the end-of-list HOB and takes the level from the
// first level HOB. Reads nothing past the HOB it stands on:
// - a HOB whose length cannot advance the walk (shorter than a header, 0
//   included) ends it, since the rest of the list cannot be located;
// - a GUID-extension HOB too short for a name, or a level HOB too short for
//   its four level bytes, carries no level; its length still frames the list,
//   so the walk steps over it.
//
VOID
TakeLevelFromHobList (IN CONST UINT8 *Hob)
{
  for (;;) {
    auto   Header = ReadHobField<HobTypeAndLength> (Hob, HobTypeOffset);
    UINT16 Type   = Header.Type;
    UINT16 Length = Header.Length;
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return;
    }

    if (Length < HobHeaderSize) {
      return;
    }

    // Most HOBs are of other types: told so, the compiler tests the type
    // first and steps over them on the shortest path.
    if (__builtin_expect (Type == EFI_HOB_TYPE_GUID_EXTENSION, 0) && (Length >= HobDataOffset)) {
      auto Name = ReadHobField<GuidWords> (Hob, HobNameOffset);
      if ((Name.Low == LevelHobName.Low) && (Name.High == LevelHobName.High) && (Length >= LevelHobMinimum)) {
        mDebugPrintErrorLevel = ReadHobField<UINT32> (Hob, HobDataOffset);
        mErrorLevelSettled    = TRUE;
        return;
      }
    }

    Hob += Length;
  }
}

UINT32
ReadCmosLevel (VOID)
{
  UINT32 Level = 0;
  for (UINTN Byte = 0; Byte < ARRAY_SIZE (QuorlaneCmos::LevelBytes); Byte++) {
    Level |= (UINT32)CmosRead8 (QuorlaneCmos::LevelBytes[Byte]) << (8 * Byte);
  }

  return Level;
}

// RaiseTPL returns the TPL it raised from; restoring at once leaves the TPL
// as it was. Boot services have no plain "current TPL" query.
EFI_TPL
CurrentTpl (IN EFI_BOOT_SERVICES *BootServices)
{
  EFI_TPL OldTpl = BootServices->RaiseTPL (TPL_HIGH_LEVEL);

  BootServices->RestoreTPL (OldTpl);
  return OldTpl;
}
}  // namespace

extern "C" {
// In .data rather than .bss so that the finished image holds their bytes,
// and volatile so that no optimiser, link-time optimisation included, folds
// in the value they were built with: a build step may patch them.
__attribute__ ((section (".data"))) volatile UINT32 DefaultErrorLevel      = 0;
__attribute__ ((section (".data"))) volatile UINT64 FallbackErrorLevelWord = 0;

UINT32            mDebugPrintErrorLevel = 0;
BOOLEAN           mErrorLevelSettled    = FALSE;
EFI_SYSTEM_TABLE *mSystemTable          = nullptr;

EFI_DEBUG_MASK_PROTOCOL mDebugMaskProtocol = {
  EFI_DEBUG_MASK_REVISION,
  GetDebugMask,
  SetDebugMask,
};
}

extern "C" EFI_STATUS EFIAPI
DebugPrintLevelLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  mDebugPrintErrorLevel = DefaultErrorLevel;
  if (mDebugPrintErrorLevel != 0) {
    mErrorLevelSettled = TRUE;
  } else if (SystemTable->NumberOfTableEntries == 0) {
    UINT64 Fallback = FallbackErrorLevelWord;
    if ((Fallback & FallbackWordValid) != 0) {
      mErrorLevelSettled    = TRUE;
      mDebugPrintErrorLevel = (UINT32)(Fallback & FallbackWordLevelMask);
    }
  } else {
    CONST UINT8 *HobList = FindHobList (SystemTable);
    if (HobList != nullptr) {
      TakeLevelFromHobList (HobList);
    }
  }

  mSystemTable = SystemTable;

  // Boot services take non-const GUID pointers but only read them.
  EFI_STATUS Status = SystemTable->BootServices->InstallMultipleProtocolInterfaces (
    &ImageHandle, const_cast<EFI_GUID *> (&DebugMaskProtocolGuid), &mDebugMaskProtocol, NULL);

  // At driver entry the TPL is TPL_APPLICATION: this settles the level from
  // CMOS if nothing above did.
  GetDebugPrintErrorLevel ();
  return Status;
}

extern "C" EFI_STATUS EFIAPI
DebugPrintLevelLibDestructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  return SystemTable->BootServices->UninstallMultipleProtocolInterfaces (
    ImageHandle, const_cast<EFI_GUID *> (&DebugMaskProtocolGuid), &mDebugMaskProtocol, NULL);
}

//
// Runs for every debug message. Once the level is settled it reads the saved
// system table pointer, the settled flag and the level word, and calls nothing.
//
namespace {
// Kept out of line so that the settled path, taken for every message, needs
// no stack frame of its own.
__attribute__ ((noinline)) VOID
SettleErrorLevel (VOID)
{
  if (CurrentTpl (mSystemTable->BootServices) <= HighestCmosTpl) {
    // Settled before CMOS is touched: a message raised meanwhile does not
    // start a second read.
    mErrorLevelSettled = TRUE;
    if (mDebugPrintErrorLevel == 0) {
      // Assembled first and stored once, so GetDebugMask never sees part
      // of the level.
      mDebugPrintErrorLevel = ReadCmosLevel ();
    }
  }
}
}  // namespace

extern "C" UINT32 EFIAPI
GetDebugPrintErrorLevel (VOID)
{
  if (mSystemTable == nullptr) {
    return DefaultErrorLevel;
  }

  if (!mErrorLevelSettled) {
    SettleErrorLevel ();
  }

  return mDebugPrintErrorLevel;
}

extern "C" EFI_STATUS EFIAPI
GetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN OUT UINTN *CurrentDebugMask)
{
  (void)This;
  if (CurrentDebugMask == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *CurrentDebugMask = (UINTN)mDebugPrintErrorLevel;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI
SetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN UINTN NewDebugMask)
{
  (void)This;
  mDebugPrintErrorLevel = (UINT32)NewDebugMask;
  return EFI_SUCCESS;
}
