/** @file
  The boot selector: \EFI\BOOT\BOOTX64.EFI of the warm-reset boots, which
  show that settings made for the next boot reach the dispatched Quorlane
  across a real warm reset, in one QEMU process (CMOS lasts across a reset,
  not into a new process). It counts the boots of the run in a non-volatile
  variable of its own: the variable store lives as long as the process, and
  the selector never touches CMOS.

    first boot   starts the command in \first-boot.txt (first line):
                   "Shell <arguments>"  the firmware's own UEFI Shell; a
                                        script named on its command line runs
                                        at once, without the 5 s countdown
                                        before startup.nsh
                   "<path> <arguments>" an image on this volume, such as the
                                        Linux kernel
                 with the whole line as its load options, as the Shell passes
                 a command line. The command ends in a reset.
    second boot  starts \DispatchChecker.efi from this volume, which judges
                 the boot under \scenario.txt and ends QEMU.
    later boots  a failure: the first boot's command reset more than once.

  Reports on the debugcon port ("SELECTOR ..." lines, checks and a verdict
  when it cannot hand over).
**/
#include "DispatchTest.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <QemuGuestLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "BootSelector";
}

namespace {
#define BOOT_SELECTOR_VARIABLE_GUID { 0xE51D14B8, 0x8FBF, 0x4A5A, { 0xB1, 0x10, 0x6E, 0x18, 0x27, 0xDF, 0xC9, 0x3A } }

/// The UEFI Shell application in Debian's OVMF firmware volume.
#define FIRMWARE_SHELL_FILE_GUID    { 0x7C04A583, 0x9E3E, 0x4F1C, { 0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1 } }

EFI_GUID mVariableGuid    = BOOT_SELECTOR_VARIABLE_GUID;
EFI_GUID mShellFileGuid   = FIRMWARE_SHELL_FILE_GUID;
EFI_GUID mLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mDevicePathGuid  = EFI_DEVICE_PATH_PROTOCOL_GUID;

constexpr char16_t BootCountName[]     = u"QuorlaneWarmResetBoots";
constexpr char16_t FirstBootPath[]     = u"\\first-boot.txt";
constexpr CHAR8    CheckerPath[]       = "\\DispatchChecker.efi";
constexpr CHAR8    ShellCommand[]      = "Shell";
constexpr UINT32   BootCountAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

CHAR16 *
Ucs2 (CONST char16_t *Text)
{
  return reinterpret_cast<CHAR16 *> (const_cast<char16_t *> (Text));
}

// The boots of this run before this one, counted in the variable, which is
// then advanced for the next. FALSE (a failed check) when the variable
// cannot be read or written.
BOOLEAN
CountThisBoot (UINT32 *Earlier)
{
  *Earlier          = 0;
  UINTN      Size   = sizeof (*Earlier);
  EFI_STATUS Status = gST->RuntimeServices->GetVariable (Ucs2 (BootCountName), &mVariableGuid, nullptr, &Size, Earlier);
  if (Status == EFI_NOT_FOUND) {
    *Earlier = 0;
  } else if (!Check ("boot-count-read", !EFI_ERROR (Status) && Size == sizeof (*Earlier), "GetVariable: %r, %u bytes",
                     Status, (UINT32)Size))
  {
    return FALSE;
  }

  UINT32 Next = *Earlier + 1;
  Status =
    gST->RuntimeServices->SetVariable (Ucs2 (BootCountName), &mVariableGuid, BootCountAttributes, sizeof (Next), &Next);
  return Check ("boot-count-write", !EFI_ERROR (Status), "SetVariable: %r", Status);
}

UINTN
NodeLength (CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

// A pool copy of Path (up to its end node) with Node appended, then an end
// node; NULL when out of pool or the path is malformed.
EFI_DEVICE_PATH_PROTOCOL *
AppendNode (CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  UINTN Prefix = 0;
  for (auto *At = Path; At->Type != END_DEVICE_PATH_TYPE;
       At = reinterpret_cast<CONST EFI_DEVICE_PATH_PROTOCOL *> (reinterpret_cast<CONST UINT8 *> (At) + NodeLength (At)))
  {
    if (NodeLength (At) < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return nullptr;
    }

    Prefix += NodeLength (At);
  }

  CONST EFI_DEVICE_PATH_PROTOCOL End  = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { sizeof (End), 0 } };
  UINTN                          Size = Prefix + NodeLength (Node) + sizeof (End);
  UINT8                         *New  = nullptr;
  if (EFI_ERROR (gBS->AllocatePool (EfiLoaderData, Size, reinterpret_cast<VOID **> (&New)))) {
    return nullptr;
  }

  CopyMem (New, Path, Prefix);
  CopyMem (New + Prefix, Node, NodeLength (Node));
  CopyMem (New + Prefix + NodeLength (Node), &End, sizeof (End));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (New);
}

// Handle's device path with Node after it.
EFI_DEVICE_PATH_PROTOCOL *
PathBelow (EFI_HANDLE Handle, CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  EFI_DEVICE_PATH_PROTOCOL *Device = nullptr;
  if (EFI_ERROR (GetProtocol (Handle, &mDevicePathGuid, reinterpret_cast<VOID **> (&Device)))) {
    return nullptr;
  }

  return AppendNode (Device, Node);
}

// Loads the image at Path as the boot manager would (the firmware reads it
// and sets its device and file path), gives it Options as load options and
// starts it. Returns only when the image returns or cannot be started.
EFI_STATUS
StartImageAt (EFI_DEVICE_PATH_PROTOCOL *Path, CHAR16 *Options, UINTN OptionsSize)
{
  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = gBS->LoadImage (FALSE, gImageHandle, Path, nullptr, 0, &Image);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  Status                            = GetProtocol (Image, &mLoadedImageGuid, reinterpret_cast<VOID **> (&Loaded));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Loaded->LoadOptions     = Options;
  Loaded->LoadOptionsSize = (UINT32)OptionsSize;
  return gBS->StartImage (Image, nullptr, nullptr);
}

// A file on this application's own volume, with Options.
EFI_STATUS
StartOwnVolumeFile (CONST CHAR8 *Path, UINTN PathLength, CHAR16 *Options, UINTN OptionsSize)
{
  EFI_LOADED_IMAGE_PROTOCOL *Self   = nullptr;
  EFI_STATUS                 Status = GetProtocol (gImageHandle, &mLoadedImageGuid, reinterpret_cast<VOID **> (&Self));
  UINTN                      Length = sizeof (EFI_DEVICE_PATH_PROTOCOL) + (PathLength + 1) * sizeof (CHAR16);
  UINT8                     *Node   = nullptr;
  if (EFI_ERROR (Status) || Length > MAX_UINT16 ||
      EFI_ERROR (gBS->AllocatePool (EfiLoaderData, Length, reinterpret_cast<VOID **> (&Node))))
  {
    return EFI_ERROR (Status) ? Status : EFI_OUT_OF_RESOURCES;
  }

  auto *Header = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Node);
  *Header      = { MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, { (UINT8)Length, (UINT8)(Length >> 8) } };
  auto *Name   = reinterpret_cast<CHAR16 *> (Node + sizeof (EFI_DEVICE_PATH_PROTOCOL));
  for (UINTN Index = 0; Index < PathLength; Index++) {
    Name[Index] = (UINT8)Path[Index];
  }

  Name[PathLength]               = 0;
  EFI_DEVICE_PATH_PROTOCOL *Full = PathBelow (Self->DeviceHandle, Header);
  return (Full == nullptr) ? EFI_NOT_FOUND : StartImageAt (Full, Options, OptionsSize);
}

// The firmware's own UEFI Shell, from the firmware volume that holds it.
EFI_STATUS
StartFirmwareShell (CHAR16 *Options, UINTN OptionsSize)
{
  EFI_HANDLE Volume = nullptr;
  UINT8      Type   = 0;
  if (!FindFirmwareVolumeFile (&mShellFileGuid, &Volume, &Type)) {
    return EFI_NOT_FOUND;
  }

  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node = { { MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, { sizeof (Node), 0 } },
                                             mShellFileGuid };
  EFI_DEVICE_PATH_PROTOCOL         *Full = PathBelow (Volume, &Node.Header);
  return (Full == nullptr) ? EFI_NOT_FOUND : StartImageAt (Full, Options, OptionsSize);
}

constexpr BOOLEAN
IsLineEnd (CHAR8 Char)
{
  return Char == 0 || Char == '\r' || Char == '\n';
}

// The first boot: the command of \first-boot.txt. Returns only when it
// could not be started or returned.
VOID
RunFirstBootCommand (VOID)
{
  VOID      *Text   = nullptr;
  UINTN      Size   = 0;
  EFI_STATUS Status = ReadOwnVolumeFile (FirstBootPath, &Text, &Size);
  if (!Check ("first-boot-file", !EFI_ERROR (Status), "\\first-boot.txt: %r", Status)) {
    return;
  }

  auto *Line    = static_cast<CHAR8 *> (Text);
  UINTN Length  = 0;
  UINTN Command = 0;
  while (!IsLineEnd (Line[Length])) {
    Length++;
  }

  Line[Length] = 0;

  while (Command < Length && Line[Command] != ' ') {
    Command++;
  }

  CHAR16 *Options = nullptr;
  UINTN   Bytes   = (Length + 1) * sizeof (CHAR16);
  if (!Check ("first-boot-command", Command > 0, "\\first-boot.txt has no command") ||
      !Check ("first-boot-options",
              !EFI_ERROR (gBS->AllocatePool (EfiLoaderData, Bytes, reinterpret_cast<VOID **> (&Options))),
              "out of pool"))
  {
    return;
  }

  for (UINTN Index = 0; Index < Length; Index++) {
    Options[Index] = (UINT8)Line[Index];
  }

  Options[Length] = 0;
  BOOLEAN Shell   = Command == sizeof (ShellCommand) - 1 && CompareMem (Line, ShellCommand, Command) == 0;
  ReportLine ("SELECTOR first boot: %a", Line);
  Status = Shell ? StartFirmwareShell (Options, Bytes) : StartOwnVolumeFile (Line, Command, Options, Bytes);
  Check ("first-boot-reset", FALSE, "the command returned %r instead of resetting", Status);
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
BootSelectorEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  UINT32 Earlier = 0;
  if (CountThisBoot (&Earlier)) {
    ReportLine ("SELECTOR boot %u", Earlier + 1);
    if (Earlier == 0) {
      RunFirstBootCommand ();
    } else if (Earlier == 1) {
      ReportLine ("SELECTOR after the reset: the dispatch checker");
      EFI_STATUS Status = StartOwnVolumeFile (CheckerPath, sizeof (CheckerPath) - 1, nullptr, 0);
      Check ("checker-started", FALSE, "%a: %r", CheckerPath, Status);
    } else {
      Check ("one-reset", FALSE, "boot %u: the first boot's command reset more than once", Earlier + 1);
    }
  }

  FinishRun ();
}
