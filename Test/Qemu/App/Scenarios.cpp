/** @file
  The scenarios: one entry each, naming what the platform looks like before
  the driver starts and what must be true after it has.

  To add one: write its steps and checks here and add a row to mScenarios;
  then add its name to Test/Qemu/scenarios.txt so that the runner boots it,
  and its driver text to Test/Qemu/expect/ so that the runner compares the
  COM captures. Setup runs before LoadImage (CMOS bytes, protocols,
  configuration tables), BeforeStart between LoadImage and StartImage (for
  what goes on the driver's own image handle), Checks after StartImage. Any
  of them may be NULL; the frame's own checks (scenario known, driver read
  and loaded) always count.

  QEMU's CMOS starts at zero on every boot in bytes 0x6F and 0x7A..0x7D, so a
  scenario that writes neither runs at 115200 baud with a CMOS level of 0.
**/
#include "QemuTestApp.h"

#include <Library/BaseLib.h>
#include <Library/CmosLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PciLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Pi/PiHob.h>
#include <IndustryStandard/Ns16550.h>
#include <IndustryStandard/PciConfigMechanism1.h>
#include <Register/QuorlaneCmos.h>

namespace {
// A CMOS level without DEBUG_ERROR: the driver's output is the same as at
// level 0, but a mask that reads it back proves the driver read CMOS (a
// driver that never did would still show 0).
constexpr UINT32 QuietCmosLevel = 0x00000044;

constexpr UINT16 Com1              = Ns16550::LegacyCom1Base;
constexpr UINT16 Com2              = Ns16550::LegacyCom2Base;
constexpr UINT16 Uarts[]           = { Com1, Com2 };
constexpr UINT8  WantedLineControl = 0x03;  // 8 data bits, no parity, 1 stop bit, DLAB clear

//
// PCI configuration mechanism 1 addresses (bus 0, device 31).
//
constexpr UINT32 LpcBridgeId   = PciConfig::Cf8AddressOf (0, 31, 0, 0x00);  // vendor/device ID
constexpr UINT32 LpcIoDecode   = PciConfig::Cf8AddressOf (0, 31, 0, 0x80);  // decode ranges and enables
constexpr UINT32 SidebandBar   = PciConfig::Cf8AddressOf (0, 31, 1, 0x10);
constexpr UINT16 IntelVendorId = 0x8086;
constexpr UINT32 LpcDecodeWord = 0x340B1010;  // enables 0x340B, ranges 0x1010
// Left in 0xCF8 before the driver starts: a hook that does not put the
// address register back would leave one of its own there.
constexpr UINT32 Cf8Marker = PciConfig::Cf8AddressOf (0, 31, 0, 0x04);

EFI_GUID mDebugLevelHobGuid = EXPECTED_DEBUG_LEVEL_HOB_GUID;

//
// A HOB list of the application's own: one level HOB, then the end of the
// list. It stays in the application's image, which outlives the driver run.
//
struct LevelHobList {
  EFI_HOB_GUID_TYPE      LevelHob;
  UINT32                 Level;
  UINT32                 Padding;  // HOBs are 8-byte multiples
  EFI_HOB_GENERIC_HEADER End;
};
static_assert (OFFSET_OF (LevelHobList, Level) == 24, "level at the GUID HOB's data");
static_assert (OFFSET_OF (LevelHobList, End) == 32, "end HOB right after the level HOB");

LevelHobList mLevelHobList;
VOID        *mOriginalHobList;

// An interface under the second GUID that belongs to someone else.
struct DecoyInterface {
  UINT64 Signature;
};

DecoyInterface mDecoy = { 0x594F434544545451ULL };  // "QTTDECOY"
EFI_HANDLE     mDecoyHandle;

// A debug mask interface that is not the driver's, for the image handle.
EFI_STATUS EFIAPI
ForeignGetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN OUT UINTN *CurrentDebugMask)
{
  (void)This;
  if (CurrentDebugMask == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *CurrentDebugMask = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ForeignSetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN UINTN NewDebugMask)
{
  (void)This;
  (void)NewDebugMask;
  return EFI_SUCCESS;
}

EFI_DEBUG_MASK_PROTOCOL mForeignDebugMask = { EFI_DEBUG_MASK_REVISION, ForeignGetDebugMask, ForeignSetDebugMask };

//
// Shared checks.
//

VOID
CheckStartStatus (IN CONST ScenarioContext *Context, IN EFI_STATUS Expected)
{
  Check ("start-status", Context->StartStatus == Expected, "StartImage returned %r, not %r", Context->StartStatus,
         Expected);
}

VOID
CheckBreakpoints (IN CONST ScenarioContext *Context, IN UINTN Expected)
{
  Check ("breakpoints", Context->StartBreakpoints == Expected, "%u raised, not %u", (UINT32)Context->StartBreakpoints,
         (UINT32)Expected);
}

// Both UARTs at 8N1 with DLAB clear and the divisor the CMOS byte selects.
VOID
CheckUarts (IN UINT16 Divisor)
{
  for (UINT16 Uart : Uarts) {
    UINT8  LineControl = 0;
    UINT16 Found       = 0;
    ReadUartSettings (Uart, &LineControl, &Found);
    Check (Uart == Com1 ? "com1-programmed" : "com2-programmed", LineControl == WantedLineControl && Found == Divisor,
           "UART 0x%x: LCR 0x%02x divisor %u, not LCR 0x%02x divisor %u", Uart, LineControl, Found, WantedLineControl,
           Divisor);
  }
}

// The driver's own instance on its image handle, reporting Level.
VOID
CheckDriverDebugMask (IN CONST ScenarioContext *Context, IN UINT32 Level)
{
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = GetProtocol (Context->DriverImage, &gQemuTestDebugMaskGuid, &Interface);
  if (!Check ("debug-mask-on-image", !EFI_ERROR (Status), "HandleProtocol: %r", Status)) {
    return;
  }

  Check ("debug-mask-is-drivers", Interface == Context->InstalledDebugMask,
         "image handle carries %p, the driver installed %p", Interface, Context->InstalledDebugMask);

  auto *Mask   = static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Interface);
  UINTN Actual = MAX_UINTN;
  Status       = Mask->GetDebugMask (Mask, &Actual);
  Check ("debug-mask-level", !EFI_ERROR (Status) && Actual == Level, "GetDebugMask gave %r and 0x%lx, not 0x%x", Status,
         (UINT64)Actual, Level);
  Check ("debug-mask-one-handle", CountHandlesByProtocol (&gQemuTestDebugMaskGuid) == 1, "%u handles carry it",
         (UINT32)CountHandlesByProtocol (&gQemuTestDebugMaskGuid));
}

// After a failed entry the destructor took the protocol away again.
VOID
CheckNoDebugMask (VOID)
{
  UINTN Count = CountHandlesByProtocol (&gQemuTestDebugMaskGuid);
  Check ("debug-mask-gone", Count == 0, "%u handles carry it", (UINT32)Count);
}

// The level the driver held while it ran, read at its failed assertion.
VOID
CheckMaskAtBreakpoint (IN CONST ScenarioContext *Context, IN UINT32 Level)
{
  Check ("debug-mask-at-breakpoint", Context->MaskAtBreakpointRead && Context->MaskAtBreakpoint == Level,
         "%a 0x%lx, not 0x%x", Context->MaskAtBreakpointRead ? "GetDebugMask gave" : "not read, would be",
         (UINT64)Context->MaskAtBreakpoint, Level);
}

// The handles that carry the second GUID: Others (OPTIONAL, Count of them)
// are known installations of someone else's; every other one must be a new
// handle of the driver's with the provider's very pointer. Expected is the
// number of the driver's.
VOID
CheckSecondGuid (IN CONST ScenarioContext *Context, IN UINTN Expected, IN CONST EFI_HANDLE *Others, IN UINTN OtherCount)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  FindHandlesByProtocol (&gQemuTestHiiSecondGuid, &Count, &Handles);
  Check ("second-guid-handles", Count == Expected + OtherCount, "%u handles carry it, not %u", (UINT32)Count,
         (UINT32)(Expected + OtherCount));

  for (UINTN Index = 0; Index < Count; Index++) {
    BOOLEAN Other = FALSE;
    for (UINTN Known = 0; Known < OtherCount; Known++) {
      Other = Other || Handles[Index] == Others[Known];
    }

    if (Other) {
      continue;
    }

    VOID      *Interface = nullptr;
    EFI_STATUS Status    = GetProtocol (Handles[Index], &gQemuTestHiiSecondGuid, &Interface);
    Check ("second-guid-providers-pointer", !EFI_ERROR (Status) && Interface == Context->ProviderInterface,
           "handle %p: %r, %p, the provider published %p", Handles[Index], Status, Interface,
           Context->ProviderInterface);
    Check ("second-guid-new-handle",
           Handles[Index] != Context->DriverImage && Handles[Index] != Context->ProviderHandle,
           "handle %p is the driver image %p or the provider %p", Handles[Index], Context->DriverImage,
           Context->ProviderHandle);
  }

  if (Handles != NULL) {
    gBS->FreePool (Handles);
  }
}

// A HOB list of one level HOB, in place of the firmware's for this run.
EFI_STATUS
UseLevelHob (IN UINT32 Level)
{
  mLevelHobList.LevelHob.Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  mLevelHobList.LevelHob.Header.HobLength = OFFSET_OF (LevelHobList, End);
  mLevelHobList.LevelHob.Name             = mDebugLevelHobGuid;
  mLevelHobList.Level                     = Level;
  mLevelHobList.End.HobType               = EFI_HOB_TYPE_END_OF_HOB_LIST;
  mLevelHobList.End.HobLength             = sizeof (EFI_HOB_GENERIC_HEADER);
  ReportLine ("INFO level-hob 0x%x", Level);
  return ReplaceConfigurationTable (&gQemuTestHobListGuid, &mLevelHobList, &mOriginalHobList);
}

// Puts the firmware's HOB list back; the driver read its level at start.
VOID
RestoreHobList (VOID)
{
  EFI_STATUS Status = ReplaceConfigurationTable (&gQemuTestHobListGuid, mOriginalHobList, nullptr);
  Check ("hob-list-restored",
         !EFI_ERROR (Status) && mOriginalHobList != NULL &&
           FindConfigurationTable (&gQemuTestHobListGuid) == mOriginalHobList,
         "InstallConfigurationTable: %r; entry %p, firmware's %p", Status,
         FindConfigurationTable (&gQemuTestHobListGuid), mOriginalHobList);
}

//
// Provider present and absent.
//

EFI_STATUS
SetupQuietCmosLevel (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (QuietCmosLevel);
  return EFI_SUCCESS;
}

// The driver republished the provider's very pointer, on exactly one handle
// that is neither its image handle nor the provider's, and stays resident.
VOID
CheckProviderPresent (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);

  VOID      *Found  = NULL;
  EFI_STATUS Status = gBS->LocateProtocol (&gQemuTestHiiSecondGuid, NULL, &Found);
  Check ("second-guid-interface", !EFI_ERROR (Status) && Found == Context->ProviderInterface,
         "LocateProtocol gave %r and %p, the provider published %p", Status, Found, Context->ProviderInterface);
  CheckSecondGuid (Context, 1, nullptr, 0);
  CheckDriverDebugMask (Context, QuietCmosLevel);

  // No unload function: the firmware must refuse, and the driver stays.
  Status = gBS->UnloadImage (Context->DriverImage);
  Check ("unload-refused", Status == EFI_UNSUPPORTED, "UnloadImage returned %r", Status);

  CheckBreakpoints (Context, 0);
  CheckUarts (1);
}

// A failed HII lookup: the lookup's status comes back, nothing carries the
// second GUID, the destructor took the debug mask protocol away again, and
// the one failed assertion was raised at the given level.
VOID
CheckFailedLookup (IN ScenarioContext *Context, IN UINT32 LevelAtBreakpoint)
{
  CheckStartStatus (Context, EFI_NOT_FOUND);
  CheckSecondGuid (Context, 0, nullptr, 0);
  CheckNoDebugMask ();
  CheckBreakpoints (Context, 1);
  CheckMaskAtBreakpoint (Context, LevelAtBreakpoint);
}

// Without a provider the driver reports the miss through one failed
// assertion and returns the lookup's status; it publishes nothing, and the
// destructor takes the debug mask protocol away again.
VOID
CheckProviderAbsent (IN ScenarioContext *Context)
{
  CheckFailedLookup (Context, 0);
  CheckUarts (1);
}

//
// Debug level.
//

EFI_STATUS
SetupLevelCmos (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (0x80000046);
  return EFI_SUCCESS;
}

VOID
CheckLevelCmos (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);
  CheckDriverDebugMask (Context, 0x80000046);
  CheckSecondGuid (Context, 1, nullptr, 0);
  CheckBreakpoints (Context, 0);
}

// CMOS holds a different level: the HOB's must win.
EFI_STATUS
SetupLevelHob (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (0x00000046);
  return UseLevelHob (0x80000042);
}

VOID
CheckLevelHob (IN ScenarioContext *Context)
{
  RestoreHobList ();
  CheckStartStatus (Context, EFI_SUCCESS);
  CheckDriverDebugMask (Context, 0x80000042);
  CheckBreakpoints (Context, 0);
}

// SetDebugMask keeps the low 32 bits; a NULL out-pointer is refused and
// changes nothing.
VOID
CheckSetGetMask (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);
  CheckDriverDebugMask (Context, QuietCmosLevel);

  VOID *Interface = nullptr;
  if (!Check ("debug-mask-found", !EFI_ERROR (GetProtocol (Context->DriverImage, &gQemuTestDebugMaskGuid, &Interface)),
              "HandleProtocol failed"))
  {
    return;
  }

  auto      *Mask   = static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Interface);
  EFI_STATUS Status = Mask->SetDebugMask (Mask, 0x123456780);
  Check ("set-status", Status == EFI_SUCCESS, "SetDebugMask returned %r", Status);

  UINTN Level = 0;
  Status      = Mask->GetDebugMask (Mask, &Level);
  Check ("get-low-32-bits", Status == EFI_SUCCESS && Level == 0x23456780, "GetDebugMask gave %r and 0x%lx", Status,
         (UINT64)Level);

  Status = Mask->GetDebugMask (Mask, nullptr);
  Check ("get-null", Status == EFI_INVALID_PARAMETER, "GetDebugMask (This, NULL) returned %r", Status);

  Level  = 0;
  Status = Mask->GetDebugMask (Mask, &Level);
  Check ("get-null-changed-nothing", Status == EFI_SUCCESS && Level == 0x23456780, "GetDebugMask gave %r and 0x%lx",
         Status, (UINT64)Level);
}

// The image handle already carries a debug mask interface when the driver
// starts: its constructor's installation fails, which the constructor list
// reports (at DEBUG_ERROR from CMOS, before the UARTs are programmed, at
// 9600 baud after), and the entry function still succeeds.
EFI_STATUS
SetupMaskPreinstalled (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (DEBUG_ERROR);
  SetCmosByte (QuorlaneCmos::BaudByte, 0x06);
  return EFI_SUCCESS;
}

EFI_STATUS
InstallForeignDebugMask (IN OUT ScenarioContext *Context)
{
  ReportLine ("INFO foreign-debug-mask %p", &mForeignDebugMask);
  return InstallOnHandle (Context->DriverImage, &gQemuTestDebugMaskGuid, &mForeignDebugMask);
}

VOID
CheckMaskPreinstalled (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);

  VOID      *Interface = nullptr;
  EFI_STATUS Status    = GetProtocol (Context->DriverImage, &gQemuTestDebugMaskGuid, &Interface);
  Check ("debug-mask-still-foreign", !EFI_ERROR (Status) && Interface == &mForeignDebugMask,
         "image handle: %r, %p, not the preinstalled %p", Status, Interface, &mForeignDebugMask);
  Check ("driver-installed-no-mask", Context->InstalledDebugMask == nullptr, "the driver installed %p",
         Context->InstalledDebugMask);
  Check ("debug-mask-one-handle", CountHandlesByProtocol (&gQemuTestDebugMaskGuid) == 1, "%u handles carry it",
         (UINT32)CountHandlesByProtocol (&gQemuTestDebugMaskGuid));
  CheckSecondGuid (Context, 1, nullptr, 0);
  CheckBreakpoints (Context, 1);
  CheckUarts (12);
}

// A HOB level of 0 settles the level at 0, though CMOS says DEBUG_ERROR: a
// failed lookup then writes its assertion line alone.
EFI_STATUS
SetupLevelHobZero (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (DEBUG_ERROR);
  return UseLevelHob (0);
}

VOID
CheckLevelHobZero (IN ScenarioContext *Context)
{
  RestoreHobList ();
  CheckFailedLookup (Context, 0);
}

//
// Serial console.
//

// Provider absent at DEBUG_ERROR, 19200 baud: the status line and the
// assertion line on both ports.
EFI_STATUS
SetupConsoleErrorLevel (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (DEBUG_ERROR);
  SetCmosByte (QuorlaneCmos::BaudByte, 0x04);
  return EFI_SUCCESS;
}

VOID
CheckConsoleErrorLevel (IN ScenarioContext *Context)
{
  CheckFailedLookup (Context, DEBUG_ERROR);
  CheckUarts (6);
}

// "uart-rate cmos6f=<byte> divisor=<n>": the byte in CMOS 0x6F programs both
// UARTs to that divisor.
EFI_STATUS
SetupUartRate (IN OUT ScenarioContext *Context)
{
  UINT64 Byte = 0;
  if (!Check ("option-cmos6f", FindOption (Context->Arguments, "cmos6f", &Byte) && Byte <= MAX_UINT8,
              "cmos6f=<byte> is needed"))
  {
    return EFI_INVALID_PARAMETER;
  }

  SetCmosByte (QuorlaneCmos::BaudByte, (UINT8)Byte);
  return EFI_SUCCESS;
}

VOID
CheckUartRate (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);
  CheckBreakpoints (Context, 0);

  UINT64 Divisor = 0;
  if (Check ("option-divisor", FindOption (Context->Arguments, "divisor", &Divisor) && Divisor <= MAX_UINT16,
             "divisor=<n> is needed"))
  {
    CheckUarts ((UINT16)Divisor);
  }
}

//
// Fault matrix.
//

// Someone else's interface under the second GUID: the driver's still goes on
// a new handle of its own, and the other stays as it was.
EFI_STATUS
SetupSecondGuidElsewhere (IN OUT ScenarioContext *Context)
{
  SetupQuietCmosLevel (Context);
  EFI_STATUS Status = InstallOnNewHandle (&gQemuTestHiiSecondGuid, &mDecoy, &mDecoyHandle);
  ReportLine ("INFO decoy-handle %p", mDecoyHandle);
  ReportLine ("INFO decoy-interface %p", &mDecoy);
  return Status;
}

VOID
CheckSecondGuidElsewhere (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);
  CheckSecondGuid (Context, 1, &mDecoyHandle, 1);

  VOID      *Interface = nullptr;
  EFI_STATUS Status    = GetProtocol (mDecoyHandle, &gQemuTestHiiSecondGuid, &Interface);
  Check ("decoy-untouched", !EFI_ERROR (Status) && Interface == &mDecoy, "decoy handle: %r, %p", Status, Interface);
  CheckDriverDebugMask (Context, QuietCmosLevel);
  CheckBreakpoints (Context, 0);
}

// Two images of the driver: each has its own image handle, protocol
// instance, level and second-GUID handle.
EFI_STATUS
SetupLoadedTwice (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (0x80000046);
  return EFI_SUCCESS;
}

EFI_DEBUG_MASK_PROTOCOL *
DebugMaskOn (IN EFI_HANDLE Image)
{
  VOID *Interface = nullptr;
  return EFI_ERROR (GetProtocol (Image, &gQemuTestDebugMaskGuid, &Interface))
           ? nullptr
           : static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Interface);
}

UINTN
LevelOf (IN EFI_DEBUG_MASK_PROTOCOL *Mask)
{
  UINTN Level = MAX_UINTN;
  Mask->GetDebugMask (Mask, &Level);
  return Level;
}

VOID
CheckLoadedTwice (IN ScenarioContext *Context)
{
  CheckStartStatus (Context, EFI_SUCCESS);

  EFI_HANDLE Second = nullptr;
  EFI_STATUS Status = LoadDriverImage (Context->DriverBuffer, Context->DriverSize, &Second);
  if (!Check ("second-loaded", !EFI_ERROR (Status), "LoadImage: %r", Status)) {
    return;
  }

  ReportLine ("INFO second-image %p", Second);
  UINTN Breakpoints = 0;
  Status            = StartDriverImage (Second, &Breakpoints);
  Check ("second-start-status", Status == EFI_SUCCESS && Breakpoints == 0, "StartImage returned %r with %u breakpoints",
         Status, (UINT32)Breakpoints);
  Check ("two-image-handles", Second != Context->DriverImage, "LoadImage gave the first image's handle again");

  EFI_DEBUG_MASK_PROTOCOL *First = DebugMaskOn (Context->DriverImage);
  EFI_DEBUG_MASK_PROTOCOL *Other = DebugMaskOn (Second);
  Check ("two-debug-mask-instances",
         First != nullptr && Other != nullptr && First != Other && First == Context->InstalledDebugMask,
         "first image %p (installed %p), second %p", First, Context->InstalledDebugMask, Other);
  Check ("two-debug-mask-handles", CountHandlesByProtocol (&gQemuTestDebugMaskGuid) == 2, "%u handles carry it",
         (UINT32)CountHandlesByProtocol (&gQemuTestDebugMaskGuid));
  if ((First == nullptr) || (Other == nullptr) || (First == Other)) {
    return;
  }

  Check ("both-levels-from-cmos", LevelOf (First) == 0x80000046 && LevelOf (Other) == 0x80000046, "0x%lx and 0x%lx",
         (UINT64)LevelOf (First), (UINT64)LevelOf (Other));
  First->SetDebugMask (First, 0x11);
  Check ("set-first-only", LevelOf (First) == 0x11 && LevelOf (Other) == 0x80000046, "first 0x%lx, second 0x%lx",
         (UINT64)LevelOf (First), (UINT64)LevelOf (Other));
  Other->SetDebugMask (Other, 0x22);
  Check ("set-second-only", LevelOf (First) == 0x11 && LevelOf (Other) == 0x22, "first 0x%lx, second 0x%lx",
         (UINT64)LevelOf (First), (UINT64)LevelOf (Other));

  CheckSecondGuid (Context, 2, nullptr, 0);
  Check ("second-guid-not-on-second-image",
         EFI_ERROR (GetProtocol (Second, &gQemuTestHiiSecondGuid, reinterpret_cast<VOID **> (&First))),
         "the second image handle carries it");
  Check ("both-resident", IsImageResident (Context->DriverImage) && IsImageResident (Second), "an image was unloaded");
  CheckBreakpoints (Context, 0);
}

// q35 has no PCI function 0:31.1, so the sideband window base reads all ones:
// the hook must leave the window alone and still put 0xCF8 back, and the
// driver must still program the UARTs and write its report.
EFI_STATUS
SetupChipsetAbsent (IN OUT ScenarioContext *Context)
{
  (void)Context;
  SetCmosLevel (DEBUG_ERROR);
  return EFI_SUCCESS;
}

EFI_STATUS
MarkPciAddressRegister (IN OUT ScenarioContext *Context)
{
  (void)Context;
  ReportLine ("INFO pci-0:31.0-reg80-before 0x%08x", PciCf8Read32 (LpcIoDecode));
  IoWrite32 (PciConfig::AddressPort, Cf8Marker);
  return EFI_SUCCESS;
}

VOID
CheckChipsetAbsent (IN ScenarioContext *Context)
{
  UINT32 Cf8AfterDriver = IoRead32 (PciConfig::AddressPort);
  Check ("cf8-restored-by-driver", Cf8AfterDriver == Cf8Marker, "0xCF8 holds 0x%08x after the driver, 0x%08x before",
         Cf8AfterDriver, Cf8Marker);

  UINT32 Bridge   = PciCf8Read32 (LpcBridgeId);
  UINT32 Sideband = PciCf8Read32 (SidebandBar);
  ReportLine ("INFO pci-0:31.0-id 0x%08x", Bridge);
  ReportLine ("INFO pci-0:31.1-reg10 0x%08x", Sideband);
  UINT32 Decode = PciCf8Read32 (LpcIoDecode);
  ReportLine ("INFO pci-0:31.0-reg80 0x%08x", Decode);
  // The LPC bridge answers, so the all-ones below is the function's absence
  // and not a broken read.
  Check ("lpc-bridge-answers", (UINT16)Bridge == IntelVendorId, "0:31.0 reads 0x%08x", Bridge);
  Check ("sideband-function-absent", Sideband == MAX_UINT32, "0:31.1 register 0x10 reads 0x%08x", Sideband);
  // QEMU's ICH9 model keeps this register, so the hook's write shows.
  Check ("lpc-decode-opened", Decode == LpcDecodeWord, "0:31.0 register 0x80 reads 0x%08x", Decode);
  Check ("cf8-restored-by-app", IoRead32 (PciConfig::AddressPort) == Cf8AfterDriver, "0xCF8 holds 0x%08x",
         IoRead32 (PciConfig::AddressPort));

  CheckFailedLookup (Context, DEBUG_ERROR);
  CheckUarts (1);
}

//
// "interrupt-state": the real BaseLib instance (cli, sti, pushfq) under the
// CMOS and PCI libraries' guarded pairs, which no host build links. Each pair
// must leave RFLAGS.IF exactly as it found it, on and off; IF is read here
// with an instruction of the scenario's own, not through BaseLib. Runs
// before the driver, which then starts as in provider-present.
//
BOOLEAN
InterruptFlag (VOID)
{
  UINT64 Flags;
  __asm__ __volatile__ ("pushfq\n\tpopq %0" : "=r"(Flags) : : "memory");
  return (Flags & (1ULL << 9)) != 0 ? TRUE : FALSE;
}

VOID
SetInterruptFlag (IN BOOLEAN On)
{
  if (On) {
    __asm__ __volatile__ ("sti" : : : "memory");
  } else {
    __asm__ __volatile__ ("cli" : : : "memory");
  }
}

constexpr UINTN PciLpcDeviceIdLow = PCI_LIB_ADDRESS (0, 31, 0, 0x02);
constexpr UINTN PciLpcDecodeHigh  = PCI_LIB_ADDRESS (0, 31, 0, 0x81);  // written back as read

struct InterruptStateCase {
  CONST CHAR8 *Name;
  BOOLEAN (*Run) (BOOLEAN Enabled);  // FALSE: the call's own result was wrong
};

constexpr InterruptStateCase mInterruptStateCases[] = {
  { "if-after-cmos-read",
    [] (BOOLEAN) {
      (void)CmosRead8 (QuorlaneCmos::BaudByte);
      return TRUE;
    } },
  { "if-after-cmos-write",
    [] (BOOLEAN) {
      UINT8 Byte = CmosRead8 (QuorlaneCmos::BaudByte);
      return CmosWrite8 (QuorlaneCmos::BaudByte, Byte) == Byte ? TRUE : FALSE;
    } },
  { "if-after-pci-read8",
    [] (BOOLEAN) {
      (void)PciRead8 (PciLpcDeviceIdLow);
      return TRUE;
    } },
  { "if-after-pci-write8",
    [] (BOOLEAN) {
      UINT8 Byte = PciRead8 (PciLpcDecodeHigh);
      return PciWrite8 (PciLpcDecodeHigh, Byte) == Byte ? TRUE : FALSE;
    } },
  { "if-after-save-and-restore",
    [] (BOOLEAN Enabled) {
      BOOLEAN Saved = SaveAndDisableInterrupts ();
      BOOLEAN Off   = !InterruptFlag ();
      return Saved == Enabled && Off && SetInterruptState (Saved) == Enabled ? TRUE : FALSE;
    } },
  { "if-get-interrupt-state", [] (BOOLEAN Enabled) { return GetInterruptState () == Enabled ? TRUE : FALSE; } },
};

EFI_STATUS
SetupInterruptState (IN OUT ScenarioContext *Context)
{
  for (CONST InterruptStateCase &Case : mInterruptStateCases) {
    BOOLEAN After[2];
    BOOLEAN Right[2];
    for (UINTN On = 0; On < 2; On++) {
      SetInterruptFlag (On != 0);
      Right[On] = Case.Run (On != 0);
      After[On] = InterruptFlag ();
      SetInterruptFlag (TRUE);
    }

    Check (Case.Name, !After[0] && After[1] && Right[0] && Right[1],
           "IF off: %u after (result %a); IF on: %u after (result %a)", After[0], Right[0] ? "right" : "wrong",
           After[1], Right[1] ? "right" : "wrong");
  }

  // The byte lane on real configuration cycles: register 0x02 is byte 2 of
  // the dword at 0x00.
  UINT8  Lane = PciRead8 (PciLpcDeviceIdLow);
  UINT32 Id   = PciCf8Read32 (LpcBridgeId);
  Check ("pci-read8-lane", Lane == (UINT8)(Id >> 16), "register 0x02 reads 0x%02x, the dword 0x%08x", Lane, Id);
  return SetupQuietCmosLevel (Context);
}

//
// "run", behind `make run`: options cmos6f=<byte> and level=<32-bit> write
// CMOS 0x6F and 0x7A..0x7D, provider=0|1 (a frame option) decides the HII
// provider. The frame's INFO lines tell what happened; the account reads them.
//
EFI_STATUS
SetupRun (IN OUT ScenarioContext *Context)
{
  UINT64 Value = 0;
  if (FindOption (Context->Arguments, "cmos6f", &Value)) {
    if (!Check ("option-cmos6f", Value <= MAX_UINT8, "cmos6f=0x%lx is not a byte", Value)) {
      return EFI_INVALID_PARAMETER;
    }

    SetCmosByte (QuorlaneCmos::BaudByte, (UINT8)Value);
  }

  if (FindOption (Context->Arguments, "level", &Value)) {
    if (!Check ("option-level", Value <= MAX_UINT32, "level=0x%lx is wider than 32 bits", Value)) {
      return EFI_INVALID_PARAMETER;
    }

    SetCmosLevel ((UINT32)Value);
  }

  return EFI_SUCCESS;
}

//
// "refused": under Secure Boot the firmware's image verification turns away
// an image that is unsigned or signed with a key outside db, with Access
// Denied and no image handle; nothing of the driver's ran, so nothing carries
// either of the GUIDs it would install.
//
VOID
CheckRefused (IN ScenarioContext *Context)
{
  Check ("load-access-denied", Context->LoadStatus == EFI_ACCESS_DENIED, "LoadImage returned %r, not %r",
         Context->LoadStatus, EFI_ACCESS_DENIED);
  Check ("no-image-handle", Context->DriverImage == NULL, "LoadImage left handle %p", Context->DriverImage);
  CheckSecondGuid (Context, 0, nullptr, 0);
  CheckNoDebugMask ();
}

constexpr ScenarioDefinition mScenarios[] = {
  // Name                     Prov.  Setup                     BeforeStart              Checks                    Refused
  { "provider-present", TRUE, SetupQuietCmosLevel, nullptr, CheckProviderPresent, nullptr },
  { "provider-absent", FALSE, nullptr, nullptr, CheckProviderAbsent, nullptr },
  { "level-cmos", TRUE, SetupLevelCmos, nullptr, CheckLevelCmos, nullptr },
  { "level-hob", TRUE, SetupLevelHob, nullptr, CheckLevelHob, nullptr },
  { "set-get-mask", TRUE, SetupQuietCmosLevel, nullptr, CheckSetGetMask, nullptr },
  { "mask-guid-preinstalled", TRUE, SetupMaskPreinstalled, InstallForeignDebugMask, CheckMaskPreinstalled, nullptr },
  { "level-hob-zero", FALSE, SetupLevelHobZero, nullptr, CheckLevelHobZero, nullptr },
  { "console-error-level", FALSE, SetupConsoleErrorLevel, nullptr, CheckConsoleErrorLevel, nullptr },
  { "uart-rate", TRUE, SetupUartRate, nullptr, CheckUartRate, nullptr },
  { "second-guid-elsewhere", TRUE, SetupSecondGuidElsewhere, nullptr, CheckSecondGuidElsewhere, nullptr },
  { "loaded-twice", TRUE, SetupLoadedTwice, nullptr, CheckLoadedTwice, nullptr },
  { "chipset-absent", FALSE, SetupChipsetAbsent, MarkPciAddressRegister, CheckChipsetAbsent, nullptr },
  { "interrupt-state", TRUE, SetupInterruptState, nullptr, CheckProviderPresent, nullptr },
  { "run", TRUE, SetupRun, nullptr, nullptr, nullptr },
  { "refused", TRUE, SetupQuietCmosLevel, nullptr, nullptr, CheckRefused },
};
}  // namespace

CONST ScenarioDefinition *
FindScenario (IN CONST CHAR8 *Name, IN UINTN Length)
{
  for (CONST ScenarioDefinition &Scenario : mScenarios) {
    CONST CHAR8 *Candidate = Scenario.Name;
    UINTN        Index     = 0;
    while (Index < Length && Candidate[Index] != 0 && Candidate[Index] == Name[Index]) {
      Index++;
    }

    if (Index == Length && Candidate[Index] == 0) {
      return &Scenario;
    }
  }

  return nullptr;
}
