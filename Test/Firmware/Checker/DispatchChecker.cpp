/** @file
  The dispatch checker: a UEFI application that the boot manager starts as
  \EFI\BOOT\BOOTX64.EFI from a firmware image into which Quorlane was built.
  It never loads the driver itself: it judges what the firmware's own DXE
  dispatcher left behind, under the scenario named in \scenario.txt, and
  reports on the debugcon port as the QEMU test application does (SCENARIO,
  INFO, CHECK, VERDICT), then ends QEMU through isa-debug-exit.

  Scenarios:
    stock             Debian's image as shipped: Quorlane is not in it
    provider-present  the stand-in provider and Quorlane: one new handle with
                      the provider's pointer under the second GUID, the debug
                      mask protocol on Quorlane's image handle only, reporting
                      the build word (level=, default 0), that image loaded
                      from the firmware file and not unloadable
    provider-absent   Quorlane alone: its dependency keeps it from starting
    cmos              level=, cmos6f=, divisor=: first boot writes the CMOS
                      bytes and resets warm; after the reset the dispatch
                      probe must have seen the level and the divisor
    next-boot         level=, divisor=, [cmos6f=]: the boot after a tool set
                      the next-boot settings and reset the machine (the boot
                      selector starts the checker then); only reads
    level-hob         the level-HOB provider's level, as the probe saw it, and
                      the HOB at the end of the firmware's list
    run               `make run DISPATCH=1`: facts only (INFO lines), with the
                      same CMOS options as cmos
    boot-fallback     started from a later boot option than the first one in
                      BootOrder: the boot manager passed over the first (under
                      Secure Boot, an unsigned \EFI\BOOT\BOOTX64.EFI)
  The option secure-boot=1 on any line also checks that the firmware
  enforces Secure Boot (SecureBoot 1, SetupMode 0).
**/
#include "DispatchTest.h"

#include <Guid/GlobalVariable.h>
#include <Guid/HobList.h>
#include <IndustryStandard/Ns16550.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Pi/PiFirmwareFile.h>
#include <Pi/PiHob.h>
#include <Protocol/DebugMask.h>
#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <QemuGuestLib.h>
#include <Register/QuorlaneCmos.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "DispatchChecker";
}

namespace {
EFI_GUID mHiiSourceGuid      = EXPECTED_HII_SOURCE_GUID;
EFI_GUID mHiiSecondGuid      = EXPECTED_HII_SECOND_GUID;
EFI_GUID mDebugMaskGuid      = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID mLoadedImageGuid    = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mProbeRecordGuid    = DISPATCH_PROBE_RECORD_GUID;
EFI_GUID mQuorlaneFileGuid   = EXPECTED_QUORLANE_FILE_GUID;
EFI_GUID mHobListGuid        = HOB_LIST_GUID;
EFI_GUID mLevelHobGuid       = EXPECTED_DEBUG_LEVEL_HOB_GUID;
EFI_GUID mGlobalVariableGuid = EFI_GLOBAL_VARIABLE;

constexpr UINT8  WantedLineControl = 0x03;  // 8N1, DLAB clear
constexpr UINT16 Uarts[]           = { Ns16550::LegacyCom1Base, Ns16550::LegacyCom2Base };
constexpr UINT16 HobTypeHandoff    = 0x0001;  // the PHIT HOB starts every list

//
// The loaded-image file path of a driver that the dispatcher started from a
// firmware volume: one firmware-file node (media type 4, subtype 6), then the
// end of the path (type 0x7F, subtype 0xFF).
//
struct FvFilePath {
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH File;
  EFI_DEVICE_PATH_PROTOCOL          End;
};
static_assert (OFFSET_OF (FvFilePath, End) == 20, "the firmware-file node is 20 bytes");

BOOLEAN
IsFvFilePath (CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST EFI_GUID *File)
{
  if (Path == NULL) {
    return FALSE;
  }

  auto *Node = reinterpret_cast<CONST FvFilePath *> (Path);
  return Node->File.Header.Type == MEDIA_DEVICE_PATH && Node->File.Header.SubType == MEDIA_PIWG_FW_FILE_DP &&
         Node->File.Header.Length[0] == OFFSET_OF (FvFilePath, End) && Node->File.Header.Length[1] == 0 &&
         CompareGuid (&Node->File.FvFileName, File) && Node->End.Type == END_DEVICE_PATH_TYPE &&
         Node->End.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Image handles whose loaded image came from the firmware file File: how
// many, and the first.
UINTN
FindFirmwareFileImages (CONST EFI_GUID *File, EFI_HANDLE *First)
{
  *First              = NULL;
  UINTN       Count   = 0;
  UINTN       Found   = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR (FindHandlesByProtocol (&mLoadedImageGuid, &Count, &Handles))) {
    return 0;
  }

  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
    if (!EFI_ERROR (GetProtocol (Handles[Index], &mLoadedImageGuid, reinterpret_cast<VOID **> (&Image))) &&
        IsFvFilePath (Image->FilePath, File))
    {
      if (Found++ == 0) {
        *First = Handles[Index];
      }
    }
  }

  gBS->FreePool (Handles);
  return Found;
}

// The type of file File in the first firmware volume that holds it; FALSE
// when none does.
BOOLEAN
FindVolumeFile (CONST EFI_GUID *File, UINT8 *Type)
{
  EFI_HANDLE Volume = NULL;
  return FindFirmwareVolumeFile (File, &Volume, Type);
}

VOID
CheckCount (CONST CHAR8 *What, UINTN Found, UINTN Expected)
{
  Check (What, Found == Expected, "%u, not %u", (UINT32)Found, (UINT32)Expected);
}

// Quorlane is a DXE driver file of the firmware: the dispatcher saw it,
// whether or not it started it.
VOID
CheckQuorlaneInVolume (VOID)
{
  UINT8   Type  = 0;
  BOOLEAN Found = FindVolumeFile (&mQuorlaneFileGuid, &Type);
  Check ("quorlane-file-in-volume", Found && Type == EFI_FV_FILETYPE_DRIVER, "%a, type 0x%02x",
         Found ? "found" : "not found", Type);
}

// Nothing of Quorlane's: no image from its file, nothing under the second
// GUID, no debug mask protocol.
VOID
CheckNothingOfQuorlane (VOID)
{
  EFI_HANDLE Image = NULL;
  CheckCount ("quorlane-images", FindFirmwareFileImages (&mQuorlaneFileGuid, &Image), 0);
  CheckCount ("second-guid-handles", CountHandlesByProtocol (&mHiiSecondGuid), 0);
  CheckCount ("debug-mask-handles", CountHandlesByProtocol (&mDebugMaskGuid), 0);
}

// The one image the dispatcher started from Quorlane's file, or NULL.
EFI_HANDLE
QuorlaneImage (VOID)
{
  EFI_HANDLE Image = NULL;
  UINTN      Count = FindFirmwareFileImages (&mQuorlaneFileGuid, &Image);
  ReportLine ("INFO quorlane-images %u", (UINT32)Count);
  if (!Check ("quorlane-image", Count == 1, "%u images come from firmware file %g", (UINT32)Count, &mQuorlaneFileGuid))
  {
    return nullptr;
  }

  ReportLine ("INFO quorlane-image %p", Image);
  return Image;
}

// The level that the debug mask protocol on Image reports now.
VOID
CheckImageDebugMask (EFI_HANDLE Image, UINT32 Level)
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  FindHandlesByProtocol (&mDebugMaskGuid, &Count, &Handles);
  Check ("debug-mask-on-image-only", Count == 1 && Handles[0] == Image,
         "%u handles carry it; the first %p, the image %p", (UINT32)Count, Count > 0 ? Handles[0] : NULL, Image);
  if (Handles != NULL) {
    gBS->FreePool (Handles);
  }

  EFI_DEBUG_MASK_PROTOCOL *Mask   = nullptr;
  EFI_STATUS               Status = GetProtocol (Image, &mDebugMaskGuid, reinterpret_cast<VOID **> (&Mask));
  UINTN                    Actual = MAX_UINTN;
  if (!EFI_ERROR (Status)) {
    Status = Mask->GetDebugMask (Mask, &Actual);
  }

  Check ("debug-mask-level", !EFI_ERROR (Status) && Actual == Level, "%r, 0x%lx, not 0x%x", Status, (UINT64)Actual,
         Level);
}

// One new handle carries the second GUID, with the provider's very pointer,
// and nothing else: neither Quorlane's image handle nor the provider's.
VOID
CheckSecondGuid (EFI_HANDLE Image)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  FindHandlesByProtocol (&mHiiSourceGuid, &Count, &Handles);
  CheckCount ("provider-handles", Count, 1);
  EFI_HANDLE Provider = (Count > 0) ? Handles[0] : NULL;
  if (Handles != NULL) {
    gBS->FreePool (Handles);
  }

  VOID *Source = nullptr;
  GetProtocol (Provider, &mHiiSourceGuid, &Source);

  FindHandlesByProtocol (&mHiiSecondGuid, &Count, &Handles);
  CheckCount ("second-guid-handles", Count, 1);
  if (Count != 1) {
    if (Handles != NULL) {
      gBS->FreePool (Handles);
    }

    return;
  }

  EFI_HANDLE Carrier = Handles[0];
  gBS->FreePool (Handles);
  VOID *Second = nullptr;
  GetProtocol (Carrier, &mHiiSecondGuid, &Second);
  Check ("second-guid-providers-pointer", Second != NULL && Second == Source, "%p, the provider published %p", Second,
         Source);
  Check ("second-guid-new-handle", Carrier != Image && Carrier != Provider,
         "handle %p is the image %p or the provider %p", Carrier, Image, Provider);

  EFI_GUID **Protocols = nullptr;
  UINTN      Listed    = 0;
  EFI_STATUS Status    = gBS->ProtocolsPerHandle (Carrier, &Protocols, &Listed);
  Check ("second-guid-alone-on-handle",
         !EFI_ERROR (Status) && Listed == 1 && CompareGuid (Protocols[0], &mHiiSecondGuid), "%r, %u protocols", Status,
         (UINT32)Listed);
  if (!EFI_ERROR (Status)) {
    gBS->FreePool (Protocols);
  }
}

// The driver offers no unload function, so the firmware refuses to unload
// it and it stays resident with its protocol.
VOID
CheckNotUnloadable (EFI_HANDLE Image)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  GetProtocol (Image, &mLoadedImageGuid, reinterpret_cast<VOID **> (&Loaded));
  Check ("unload-member-null", Loaded != NULL && Loaded->Unload == NULL, "Unload is %p",
         Loaded != NULL ? reinterpret_cast<VOID *> (Loaded->Unload) : NULL);

  EFI_STATUS Status = gBS->UnloadImage (Image);
  Check ("unload-unsupported", Status == EFI_UNSUPPORTED, "UnloadImage gave %r", Status);
  Check ("resident-after-unload", IsImageResident (Image), "the image handle is gone");
  CheckCount ("debug-mask-after-unload", CountHandlesByProtocol (&mDebugMaskGuid), 1);
}

// What the probe saw right after Quorlane ran.
CONST DispatchProbeRecord *
ProbeRecord (VOID)
{
  DispatchProbeRecord *Record = nullptr;
  EFI_STATUS           Status = gBS->LocateProtocol (&mProbeRecordGuid, NULL, reinterpret_cast<VOID **> (&Record));
  if (!Check ("probe-ran", !EFI_ERROR (Status) && Record->Signature == DISPATCH_PROBE_SIGNATURE, "LocateProtocol: %r",
              Status))
  {
    return nullptr;
  }

  return Record;
}

VOID
CheckProbe (UINT32 Level, UINT16 Divisor)
{
  CONST DispatchProbeRecord *Record = ProbeRecord ();
  if (Record == NULL) {
    return;
  }

  Check ("probe-debug-mask", !EFI_ERROR (Record->MaskStatus) && Record->Mask == Level, "%r, 0x%lx, not 0x%x",
         Record->MaskStatus, Record->Mask, Level);
  CheckCount ("probe-debug-mask-handles", Record->MaskHandles, 1);
  CheckCount ("probe-second-guid-handles", Record->SecondGuidHandles, 1);
  for (UINTN Index = 0; Index < ARRAY_SIZE (Uarts); Index++) {
    Check (Index == 0 ? "probe-com1" : "probe-com2",
           Record->LineControl[Index] == WantedLineControl && Record->Divisor[Index] == Divisor,
           "UART 0x%x: LCR 0x%02x divisor %u, not LCR 0x%02x divisor %u", Uarts[Index], Record->LineControl[Index],
           Record->Divisor[Index], WantedLineControl, Divisor);
  }
}

// The UARTs now, after the boot manager's consoles took them over: facts
// for the reader, not the driver's doing.
VOID
ReportUartsNow (VOID)
{
  ReportUartSettings ("uart-at-boot-manager");
}

//
// CMOS bytes that were there before the firmware started: the first boot
// writes them and resets warm (QEMU keeps CMOS across it); the boot after
// finds them in place and goes on. Returns only in the boot after, or when
// the options are malformed (FALSE).
//
BOOLEAN
CmosFromEarlierBoot (CONST CHAR8 *Arguments, BOOLEAN LevelRequired, UINT32 *Level)
{
  UINT64  Baud      = 0;
  UINT64  Wanted    = 0;
  BOOLEAN HaveBaud  = FindOption (Arguments, "cmos6f", &Baud);
  BOOLEAN HaveLevel = FindOption (Arguments, "level", &Wanted);
  *Level            = 0;
  if (!Check ("option-cmos6f", !HaveBaud || Baud <= MAX_UINT8, "cmos6f=0x%lx is not a byte", Baud) ||
      !Check ("option-level", HaveLevel ? (Wanted <= MAX_UINT32) : !LevelRequired,
              "level=<non-zero 32-bit> is needed") ||
      // A fresh CMOS reads 0: a level of 0 could not show that a reset kept it.
      !Check ("option-level-nonzero", !LevelRequired || Wanted != 0, "level=0 cannot be told from a fresh CMOS"))
  {
    return FALSE;
  }

  BOOLEAN InPlace = !HaveBaud || CmosRead (QuorlaneCmos::BaudByte) == (UINT8)Baud;
  UINT32  Current = ReadCmosLevel ();
  InPlace         = InPlace && (!HaveLevel || Current == (UINT32)Wanted);
  *Level          = HaveLevel ? (UINT32)Wanted : Current;
  if (InPlace) {
    ReportLine ("INFO stage cmos-in-place");
    return TRUE;
  }

  if (HaveBaud) {
    SetCmosByte (QuorlaneCmos::BaudByte, (UINT8)Baud);
  }

  if (HaveLevel) {
    SetCmosLevel ((UINT32)Wanted);
  }

  ReportLine ("INFO stage cmos-written, warm reset");
  gST->RuntimeServices->ResetSystem (EfiResetWarm, EFI_SUCCESS, 0, NULL);
  Check ("warm-reset", FALSE, "ResetSystem returned");
  return FALSE;
}

//
// Scenarios.
//

VOID
RunStock (CONST CHAR8 *Arguments)
{
  (void)Arguments;
  UINT8 Type = 0;
  Check ("quorlane-file-absent", !FindVolumeFile (&mQuorlaneFileGuid, &Type), "the stock image holds Quorlane's file");
  CheckNothingOfQuorlane ();
}

VOID
RunProviderPresent (CONST CHAR8 *Arguments)
{
  // level=: the driver's own build word (DefaultErrorLevel), where the image
  // holds a build with the word patched; 0 as built.
  UINT64 Level = 0;
  if (FindOption (Arguments, "level", &Level) &&
      !Check ("option-level", Level <= MAX_UINT32, "level=0x%lx is not a 32-bit word", Level))
  {
    return;
  }

  CheckQuorlaneInVolume ();
  EFI_HANDLE Image = QuorlaneImage ();
  if (Image == NULL) {
    return;
  }

  CheckSecondGuid (Image);
  // A fresh QEMU CMOS reads 0 in the level bytes and OVMF has no level HOB:
  // the build word is the level.
  CheckImageDebugMask (Image, (UINT32)Level);
  CheckNotUnloadable (Image);
}

VOID
RunProviderAbsent (CONST CHAR8 *Arguments)
{
  (void)Arguments;
  CheckQuorlaneInVolume ();
  CheckCount ("provider-handles", CountHandlesByProtocol (&mHiiSourceGuid), 0);
  CheckNothingOfQuorlane ();
}

// What Quorlane made of the CMOS bytes it found at this boot: the level
// through GetDebugMask (right after it ran and now) and both UARTs' divisor.
VOID
CheckCmosSettingsUsed (UINT32 Level, UINT16 Divisor)
{
  CheckProbe (Level, Divisor);
  EFI_HANDLE Image = QuorlaneImage ();
  if (Image != NULL) {
    CheckImageDebugMask (Image, Level);
  }

  ReportUartsNow ();
}

BOOLEAN
DivisorOption (CONST CHAR8 *Arguments, UINT16 *Divisor)
{
  UINT64 Value = 0;
  *Divisor     = 0;
  if (!Check ("option-divisor", FindOption (Arguments, "divisor", &Value) && Value <= MAX_UINT16,
              "divisor=<n> is needed"))
  {
    return FALSE;
  }

  *Divisor = (UINT16)Value;
  return TRUE;
}

VOID
RunCmos (CONST CHAR8 *Arguments)
{
  UINT32 Level   = 0;
  UINT16 Divisor = 0;
  if (DivisorOption (Arguments, &Divisor) && CmosFromEarlierBoot (Arguments, TRUE, &Level)) {
    CheckCmosSettingsUsed (Level, Divisor);
  }
}

//
// The boot after a tool under test (DebugMask in the Shell, QuorlaneSettings
// in Linux) set the next-boot settings and reset the machine. Nothing
// here writes CMOS: the bytes are the tool's or what the flow put there
// before the tool ran (other bits of 0x6F set, a level that is not the
// tool's), so a tool that did nothing fails every check below. cmos6f= is
// the whole byte 0x6F as the tool must have left it: its other bits kept
// from that start.
//
VOID
RunNextBoot (CONST CHAR8 *Arguments)
{
  UINT64  Level    = 0;
  UINT64  Baud     = 0;
  UINT16  Divisor  = 0;
  BOOLEAN HaveBaud = FindOption (Arguments, "cmos6f", &Baud);
  if (!DivisorOption (Arguments, &Divisor) ||
      !Check ("option-level", FindOption (Arguments, "level", &Level) && Level <= MAX_UINT32,
              "level=<32-bit> is needed") ||
      !Check ("option-cmos6f", !HaveBaud || Baud <= MAX_UINT8, "cmos6f=0x%lx is not a byte", Baud) ||
      // What a fresh CMOS gives (level 0, 115200 baud) cannot show that a tool wrote anything.
      !Check ("option-not-fresh", Level != 0 && Divisor != 1, "level 0 or divisor 1 cannot be told from a fresh CMOS"))
  {
    return;
  }

  UINT8 Found = CmosRead (QuorlaneCmos::BaudByte);
  ReportLine ("INFO cmos-level 0x%08x cmos6f 0x%02x", ReadCmosLevel (), Found);
  if (HaveBaud) {
    Check ("cmos6f", Found == (UINT8)Baud, "0x%02x, not 0x%02x", Found, (UINT8)Baud);
  }

  CheckCmosSettingsUsed ((UINT32)Level, Divisor);
}

// The firmware's list, as the configuration table gives it now: it starts
// with the hand-off HOB and ends with exactly one level HOB of the test's,
// right before the end HOB, after every HOB of the firmware's.
VOID
CheckHobList (VOID)
{
  auto *List = static_cast<CONST UINT8 *> (FindConfigurationTable (&mHobListGuid));
  if (!Check ("hob-list", List != NULL, "no configuration-table entry")) {
    return;
  }

  UINTN Hobs      = 0;
  UINTN LevelHobs = 0;
  UINTN LastLevel = 0;
  UINTN Offset    = 0;
  auto *First     = reinterpret_cast<CONST EFI_HOB_GENERIC_HEADER *> (List);
  for (;;) {
    auto *Header = reinterpret_cast<CONST EFI_HOB_GENERIC_HEADER *> (List + Offset);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER) ||
        Hobs > 4096)
    {
      break;
    }

    auto *Guid = reinterpret_cast<CONST EFI_HOB_GUID_TYPE *> (Header);
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && CompareGuid (&Guid->Name, &mLevelHobGuid)) {
      LevelHobs++;
      LastLevel = Hobs;
      Check ("level-hob-value",
             *reinterpret_cast<CONST UINT32 *> (List + Offset + sizeof (EFI_HOB_GUID_TYPE)) == DISPATCH_TEST_HOB_LEVEL,
             "the HOB holds another level");
    }

    Hobs++;
    Offset += Header->HobLength;
  }

  ReportLine ("INFO hob-list %p hobs %u level-hob-at %u", List, (UINT32)Hobs, (UINT32)LastLevel);
  Check ("hob-list-starts-with-handoff", First->HobType == HobTypeHandoff, "first HOB type 0x%04x", First->HobType);
  CheckCount ("level-hobs", LevelHobs, 1);
  // OVMF's list holds about 70 HOBs: a list of a handful is not the firmware's.
  Check ("level-hob-last-of-real-list", LevelHobs == 1 && LastLevel + 1 == Hobs && Hobs > 16, "at %u of %u",
         (UINT32)LastLevel, (UINT32)Hobs);
}

VOID
RunLevelHob (CONST CHAR8 *Arguments)
{
  (void)Arguments;
  CheckHobList ();
  // CMOS reads 0 on this fresh boot, so only the HOB can give the level.
  CheckProbe (DISPATCH_TEST_HOB_LEVEL, 1);
  EFI_HANDLE Image = QuorlaneImage ();
  if (Image != NULL) {
    CheckImageDebugMask (Image, DISPATCH_TEST_HOB_LEVEL);
  }
}

// `make run DISPATCH=1`: what the dispatcher and the driver did, told in
// INFO lines for the account; the only checks are the rig's own (options,
// the image holds the driver).
VOID
RunAccount (CONST CHAR8 *Arguments)
{
  UINT32 Level = 0;
  if (!CmosFromEarlierBoot (Arguments, FALSE, &Level)) {
    return;
  }

  UINT8   Type  = 0;
  BOOLEAN Found = FindVolumeFile (&mQuorlaneFileGuid, &Type);
  ReportLine ("INFO quorlane-file %a 0x%02x", Found ? "found" : "none", Type);
  // Both images `make run DISPATCH=1` boots hold the driver's file.
  CheckQuorlaneInVolume ();

  EFI_HANDLE Image = NULL;
  UINTN      Count = FindFirmwareFileImages (&mQuorlaneFileGuid, &Image);
  ReportLine ("INFO quorlane-images %u", (UINT32)Count);
  if (Count > 0) {
    ReportLine ("INFO quorlane-image %p", Image);
  }

  VOID *Source = nullptr;
  gBS->LocateProtocol (&mHiiSourceGuid, NULL, &Source);
  ReportLine ("INFO provider-interface %p", Source);

  UINTN       Handles = 0;
  EFI_HANDLE *Carrier = nullptr;
  FindHandlesByProtocol (&mHiiSecondGuid, &Handles, &Carrier);
  ReportLine ("INFO second-guid-handles %u", (UINT32)Handles);
  for (UINTN Index = 0; Index < Handles; Index++) {
    VOID *Interface = nullptr;
    GetProtocol (Carrier[Index], &mHiiSecondGuid, &Interface);
    ReportLine ("INFO second-guid-handle %p %a %a", Carrier[Index], Carrier[Index] == Image ? "image" : "new",
                Interface == Source ? "provider's" : "other");
  }

  if (Carrier != NULL) {
    gBS->FreePool (Carrier);
  }

  EFI_DEBUG_MASK_PROTOCOL *Mask = nullptr;
  UINTN                    Now  = 0;
  if ((Image != NULL) && !EFI_ERROR (GetProtocol (Image, &mDebugMaskGuid, reinterpret_cast<VOID **> (&Mask))) &&
      !EFI_ERROR (Mask->GetDebugMask (Mask, &Now)))
  {
    ReportLine ("INFO debug-mask 0x%lx", (UINT64)Now);
  } else {
    ReportLine ("INFO debug-mask none");
  }

  ReportLine ("INFO debug-mask-handles %u", (UINT32)CountHandlesByProtocol (&mDebugMaskGuid));
  ReportUartsNow ();
}

// The boot manager's variables: the option that started this application
// and the order in which it tried them.
VOID
RunBootFallback (CONST CHAR8 *Arguments)
{
  (void)Arguments;
  UINT16     Current     = 0;
  UINTN      CurrentSize = sizeof (Current);
  EFI_STATUS Status =
    gST->RuntimeServices->GetVariable (reinterpret_cast<CHAR16 *> (const_cast<char16_t *> (u"BootCurrent")),
                                       &mGlobalVariableGuid, nullptr, &CurrentSize, &Current);
  if (!Check ("boot-current", !EFI_ERROR (Status) && CurrentSize == sizeof (Current), "GetVariable: %r, %u bytes",
              Status, (UINT32)CurrentSize))
  {
    return;
  }

  UINT16 Order[32] = {};
  UINTN  OrderSize = sizeof (Order);
  Status = gST->RuntimeServices->GetVariable (reinterpret_cast<CHAR16 *> (const_cast<char16_t *> (u"BootOrder")),
                                              &mGlobalVariableGuid, nullptr, &OrderSize, Order);
  if (!Check ("boot-order", !EFI_ERROR (Status) && OrderSize >= sizeof (UINT16), "GetVariable: %r, %u bytes", Status,
              (UINT32)OrderSize))
  {
    return;
  }

  UINTN Position = OrderSize / sizeof (UINT16);
  for (UINTN Index = 0; Index < OrderSize / sizeof (UINT16); Index++) {
    ReportLine ("INFO boot-order %u Boot%04x", (UINT32)Index, Order[Index]);
    if ((Order[Index] == Current) && (Position == OrderSize / sizeof (UINT16))) {
      Position = Index;
    }
  }

  ReportLine ("INFO boot-current Boot%04x", Current);
  Check ("started-from-later-option", Position > 0 && Position < OrderSize / sizeof (UINT16),
         "Boot%04x is at position %u of BootOrder", Current, (UINT32)Position);
}

struct CheckerScenario {
  CONST CHAR8 *Name;
  VOID (*Run) (CONST CHAR8 *Arguments);
};

BOOLEAN
IsNamed (CONST CHAR8 *Name, CONST CHAR8 *Wanted)
{
  while (*Name != 0 && *Name == *Wanted) {
    Name++;
    Wanted++;
  }

  return *Name == *Wanted;
}

constexpr CheckerScenario mScenarios[] = {
  { "stock", RunStock },
  { "provider-present", RunProviderPresent },
  { "provider-absent", RunProviderAbsent },
  { "cmos", RunCmos },
  { "next-boot", RunNextBoot },
  { "level-hob", RunLevelHob },
  { "run", RunAccount },
  { "boot-fallback", RunBootFallback },
};
}  // namespace

extern "C" EFI_STATUS EFIAPI
DispatchCheckerEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  ScenarioLine Line;
  if (ReadScenarioLine (&Line)) {
    CheckSecureBootOption (Line.Arguments);
    CONST CheckerScenario *Scenario = nullptr;
    for (CONST CheckerScenario &Candidate : mScenarios) {
      if (IsNamed (Candidate.Name, Line.Name)) {
        Scenario = &Candidate;
      }
    }

    if (Check ("scenario-known", Scenario != NULL, "no scenario is named \"%a\"", Line.Name)) {
      Scenario->Run (Line.Arguments);
    }
  }

  FinishRun ();
}
