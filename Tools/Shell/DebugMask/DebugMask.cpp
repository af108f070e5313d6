/** @file
  DebugMask Shell tool: reads and sets the debug print level of every module
  that publishes the debug mask protocol on its image handle, and the
  board's next-boot level and baud rate in CMOS.

  A module the user names (by its name or its handle value) is matched
  against the list that LocateHandleBuffer returns before anything is called
  through it: a mistyped value must end in an error line, not in a call
  through a wild pointer.
**/
#include "DebugMask.h"
#include "DebugMaskArgs.h"
#include "NextBoot.h"

#include <Library/DebugLibHook.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <QuorlaneVersion.h>
#include <SettingsWords.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "DebugMask";
}

namespace {

EFI_GUID mDebugMaskProtocolGuid       = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID mShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
EFI_GUID mLoadedImageProtocolGuid     = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mFirmwareVolume2ProtocolGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;

// Longest piece of a user's word, or of a module's name, echoed back.
constexpr UINTN EchoLength = 40;

// Shown for a module whose image tells no name.
constexpr CHAR16 NoName[] = { '(', 'u', 'n', 'n', 'a', 'm', 'e', 'd', ')', 0 };

VOID
PrintUsage (VOID)
{
  DebugMaskPrint ("usage: DebugMask [<module> <mask>] | [-level <level>] [-baud <rate>] | -?\n");
}

// "level names (any case): ERROR, INIT, ...", wrapped to the console's 80
// columns.
VOID
PrintLevelNames (VOID)
{
  constexpr CHAR8 Lead[]  = "level names (any case):";
  constexpr UINTN Columns = 80;
  DebugMaskPrint (Lead);
  UINTN Column = sizeof (Lead) - 1;
  for (UINTN Index = 0; Index < ARRAY_SIZE (SettingsWords::LevelNames); Index++) {
    CONST CHAR8 *Name   = SettingsWords::LevelNames[Index].Name;
    UINTN        Length = 0;
    while (Name[Length] != 0) {
      Length++;
    }

    // " NAME," or, last, " NAME": one more column for the comma.
    BOOLEAN Last  = Index + 1 == ARRAY_SIZE (SettingsWords::LevelNames);
    UINTN   Width = 1 + Length + (Last ? 0 : 1);
    if (Column + Width >= Columns) {
      DebugMaskPrint ("\n ");
      Column = 1;
    }

    DebugMaskPrint (Last ? " %a\n" : " %a,", Name);
    Column += Width;
  }
}

// The UEFI Shell answers "-?" itself, from DebugMask.man beside the tool;
// started otherwise, the tool says which build it is and how it is used.
// Each line fits an 80-column console.
VOID
PrintHelp (VOID)
{
  DebugMaskPrint ("DebugMask " QUORLANE_VERSION_STRING ": debug masks of the running modules, and the board's\n"
                  "next-boot debug level and baud rate (CMOS)\n");
  PrintUsage ();
  DebugMaskPrint ("  <module>  a name or handle value as the listing shows them (not dh's numbers)\n"
                  "  <mask>, -level <level>  0x-prefixed hex or decimal, or level names: ERROR,WARN\n");
  DebugMaskPrint ("  -baud <rate>  %a\n", SettingsWords::BaudRateList);
  PrintLevelNames ();
}

// The handles that carry the protocol, in the firmware's order.
class HandleList {
public:
  HandleList ()                              = default;
  HandleList (CONST HandleList &)            = delete;
  HandleList &operator= (CONST HandleList &) = delete;

  ~HandleList ()
  {
    if (Buffer != NULL) {
      gBS->FreePool (Buffer);
    }
  }

  EFI_STATUS
  Locate (VOID)
  {
    EFI_STATUS Status = gBS->LocateHandleBuffer (ByProtocol, &mDebugMaskProtocolGuid, NULL, &Count, &Buffer);
    if (Status == EFI_NOT_FOUND || (!EFI_ERROR (Status) && Count == 0)) {
      DebugMaskPrint ("DebugMask: no handle carries the debug mask protocol (%g); is the driver loaded?\n",
                      &mDebugMaskProtocolGuid);
      return EFI_NOT_STARTED;
    }

    if (EFI_ERROR (Status)) {
      Count = 0;
      DebugMaskPrint ("DebugMask: LocateHandleBuffer failed: %r\n", Status);
    }

    return Status;
  }

  EFI_HANDLE *Buffer = nullptr;
  UINTN       Count  = 0;
};

// The name of the module whose image handle carries the protocol: the
// user-interface section of its firmware file when the firmware dispatched
// it from a volume, or the file name of its image when it was loaded from a
// file ("load Quorlane.efi"). The Shell's dh numbers are the Shell's own and
// no protocol tells them, so names and handle values are what the tool shows.
class ModuleName {
public:
  ModuleName ()                              = default;
  ModuleName (CONST ModuleName &)            = delete;
  ModuleName &operator= (CONST ModuleName &) = delete;

  ~ModuleName ()
  {
    if (mSection != nullptr) {
      gBS->FreePool (mSection);
    }
  }

  // NULL when the image tells none.
  CONST CHAR16 *Find (EFI_HANDLE Handle)
  {
    EFI_LOADED_IMAGE_PROTOCOL *Image;
    if (EFI_ERROR (gBS->HandleProtocol (Handle, &mLoadedImageProtocolGuid, (VOID **)&Image)) || Image == nullptr) {
      return nullptr;
    }

    // The last file node of the path names the image; a node whose length
    // cannot be right ends the walk.
    CONST EFI_DEVICE_PATH_PROTOCOL *FileNode = nullptr;
    for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Image->FilePath; Node != nullptr;) {
      UINT16 Length = (UINT16)(Node->Length[0] | Node->Length[1] << 8);
      if (Node->Type == END_DEVICE_PATH_TYPE || Length < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
        break;
      }

      if (Node->Type == MEDIA_DEVICE_PATH &&
          (Node->SubType == MEDIA_FILEPATH_DP || Node->SubType == MEDIA_PIWG_FW_FILE_DP))
      {
        FileNode = Node;
      }

      Node = (CONST EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Node + Length);
    }

    if (FileNode == nullptr) {
      return nullptr;
    }

    UINTN Length = (UINTN)(FileNode->Length[0] | FileNode->Length[1] << 8);
    if (FileNode->SubType == MEDIA_FILEPATH_DP) {
      CONST CHAR16 *Path = (CONST CHAR16 *)(FileNode + 1);
      return Terminated (Path, (Length - sizeof (EFI_DEVICE_PATH_PROTOCOL)) / sizeof (CHAR16))
               ? DebugMaskFileName (Path)
               : nullptr;
    }

    if (Length < sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      return nullptr;
    }

    return UiSection (Image->DeviceHandle, &((CONST MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *)FileNode)->FvFileName);
  }

private:
  // Whether a NUL ends Text within Chars characters.
  static BOOLEAN Terminated (CONST CHAR16 *Text, UINTN Chars)
  {
    for (UINTN At = 0; At < Chars; At++) {
      if (Text[At] == 0) {
        return TRUE;
      }
    }

    return FALSE;
  }

  CONST CHAR16 *UiSection (EFI_HANDLE Volume, CONST EFI_GUID *File)
  {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv;
    if (Volume == nullptr || EFI_ERROR (gBS->HandleProtocol (Volume, &mFirmwareVolume2ProtocolGuid, (VOID **)&Fv)) ||
        Fv == nullptr)
    {
      return nullptr;
    }

    VOID      *Section = nullptr;
    UINTN      Size    = 0;
    UINT32     Authentication;
    EFI_STATUS Status = Fv->ReadSection (Fv, File, EFI_SECTION_USER_INTERFACE, 0, &Section, &Size, &Authentication);
    if (EFI_ERROR (Status) || Section == nullptr) {
      return nullptr;
    }

    mSection = Section;
    return Terminated ((CONST CHAR16 *)Section, Size / sizeof (CHAR16)) ? (CONST CHAR16 *)Section : nullptr;
  }

  VOID *mSection = nullptr;  // pool buffer the volume handed out
};

EFI_STATUS
OpenMaskProtocol (EFI_HANDLE Handle, EFI_DEBUG_MASK_PROTOCOL **Protocol)
{
  EFI_STATUS Status = gBS->HandleProtocol (Handle, &mDebugMaskProtocolGuid, (VOID **)Protocol);
  if (EFI_ERROR (Status)) {
    DebugMaskPrint ("DebugMask: handle %lX: HandleProtocol failed: %r\n", (UINT64)(UINTN)Handle, Status);
  }

  return Status;
}

// One listing line; the same form after a set, so a script reads both alike.
EFI_STATUS
PrintModuleLine (EFI_HANDLE Handle, UINTN *Mask OPTIONAL)
{
  EFI_DEBUG_MASK_PROTOCOL *Protocol;
  EFI_STATUS               Status = OpenMaskProtocol (Handle, &Protocol);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  ModuleName    Name;
  CONST CHAR16 *Shown = Name.Find (Handle);
  if (Shown == NULL) {
    Shown = NoName;
  }

  UINTN Current = 0;
  Status        = Protocol->GetDebugMask (Protocol, &Current);
  if (EFI_ERROR (Status)) {
    DebugMaskPrint ("%.*s  Handle %lX  GetDebugMask failed: %r\n", (UINT32)EchoLength, Shown, (UINT64)(UINTN)Handle,
                    Status);
    return Status;
  }

  DebugMaskPrint ("%.*s  Handle %lX  mask 0x%08lX%a\n", (UINT32)EchoLength, Shown, (UINT64)(UINTN)Handle,
                  (UINT64)Current, SettingsWords::LevelNamesOf (Current).Text);
  if (Mask != NULL) {
    *Mask = Current;
  }

  return EFI_SUCCESS;
}

VOID
PrintNextBoot (CONST DEBUG_MASK_NEXT_BOOT &Settings)
{
  DebugMaskPrint (SETTINGS_WORDS_NEXT_BOOT_FORMAT ("%a"), Settings.Level,
                  SettingsWords::LevelNamesOf (Settings.Level).Text, SettingsWords::BaudRateOf (Settings.BaudByte));
}

EFI_STATUS
ListModuleMasks (VOID)
{
  HandleList Handles;
  EFI_STATUS Status = Handles.Locate ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Every module is listed even when one of them fails; the first failure
  // is the tool's status.
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Handles.Count; Index++) {
    Status = PrintModuleLine (Handles.Buffer[Index], nullptr);
    if (EFI_ERROR (Status) && !EFI_ERROR (Result)) {
      Result = Status;
    }
  }

  return Result;
}

// The running modules' masks, then what CMOS holds for the next boot (also
// when no module carries the protocol: the settings are the board's).
EFI_STATUS
ListMasks (VOID)
{
  EFI_STATUS           Status = ListModuleMasks ();
  DEBUG_MASK_NEXT_BOOT Settings;
  DebugMaskReadNextBoot (&Settings);
  PrintNextBoot (Settings);
  return Status;
}

// A level or mask refused for its names: the echo and the list of names
// together exceed one formatting buffer.
VOID
PrintBadNames (CONST CHAR8 *What, CONST CHAR16 *Word)
{
  DebugMaskPrint ("DebugMask: bad %a '%.*s': not a number, nor level names joined by ',' or '|': ", What,
                  (UINT32)EchoLength, Word);
  DebugMaskPrint ("give %a (any case)\n", SettingsWords::LevelNameList);
}

EFI_STATUS
SetNextBoot (UINTN Count, CONST CHAR16 *CONST *Words)
{
  DEBUG_MASK_NEXT_BOOT_REQUEST Request;
  UINTN                        Bad = 0;
  switch (DebugMaskParseSettings (Count, Words, &Request, &Bad)) {
    case DebugMaskSettingsOk:
      break;
    case DebugMaskSettingsBadLevel:
      DebugMaskPrint ("DebugMask: bad level '%.*s': give 0x-prefixed hex or decimal, at most 32 bits\n",
                      (UINT32)EchoLength, Words[Bad]);
      return EFI_INVALID_PARAMETER;
    case DebugMaskSettingsBadLevelName:
      PrintBadNames ("level", Words[Bad]);
      return EFI_INVALID_PARAMETER;
    case DebugMaskSettingsBadBaud:
      DebugMaskPrint ("DebugMask: bad baud rate '%.*s': give %a\n", (UINT32)EchoLength, Words[Bad],
                      SettingsWords::BaudRateList);
      return EFI_INVALID_PARAMETER;
    default:
      PrintUsage ();
      return EFI_INVALID_PARAMETER;
  }

  DEBUG_MASK_NEXT_BOOT Settings;
  EFI_STATUS           Status = DebugMaskWriteNextBoot (&Request, &Settings);
  if (EFI_ERROR (Status)) {
    DebugMaskPrint (
      "DebugMask: CMOS did not keep the next-boot settings: reads level 0x%08X baud byte 0x%02X after the write\n",
      Settings.Level, Settings.BaudByte);
    return Status;
  }

  PrintNextBoot (Settings);
  return EFI_SUCCESS;
}

// The one listed module that Word names (a name or a handle value).
EFI_STATUS
FindModule (CONST HandleList &Handles, CONST CHAR16 *Word, EFI_HANDLE *Found)
{
  UINTN Matches = 0;
  for (UINTN Index = 0; Index < Handles.Count; Index++) {
    ModuleName Name;
    if (DebugMaskNamesModule (Word, Handles.Buffer[Index], Name.Find (Handles.Buffer[Index]))) {
      *Found = Handles.Buffer[Index];
      Matches++;
    }
  }

  if (Matches == 0) {
    DebugMaskPrint ("DebugMask: no module '%.*s': give a name or handle value as DebugMask lists them\n",
                    (UINT32)EchoLength, Word);
    return EFI_NOT_FOUND;
  }

  if (Matches > 1) {
    DebugMaskPrint ("DebugMask: '%.*s' names %u modules: give the handle value of one\n", (UINT32)EchoLength, Word,
                    (UINT32)Matches);
    return EFI_INVALID_PARAMETER;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
SetMask (CONST CHAR16 *ModuleText, CONST CHAR16 *MaskText)
{
  UINT64 Requested;
  switch (DebugMaskReadMask (MaskText, &Requested)) {
    case DebugMaskMaskOk:
      break;
    case DebugMaskMaskBadName:
      PrintBadNames ("mask", MaskText);
      return EFI_INVALID_PARAMETER;
    default:
      DebugMaskPrint ("DebugMask: bad mask '%.*s': give 0x-prefixed hex or decimal, at most 64 bits, or level names\n",
                      (UINT32)EchoLength, MaskText);
      return EFI_INVALID_PARAMETER;
  }

  HandleList Handles;
  EFI_STATUS Status = Handles.Locate ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_HANDLE Handle = nullptr;
  Status            = FindModule (Handles, ModuleText, &Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_DEBUG_MASK_PROTOCOL *Protocol;
  Status = OpenMaskProtocol (Handle, &Protocol);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Protocol->SetDebugMask (Protocol, (UINTN)Requested);
  if (EFI_ERROR (Status)) {
    DebugMaskPrint ("DebugMask: handle %lX: SetDebugMask failed: %r\n", (UINT64)(UINTN)Handle, Status);
    return Status;
  }

  UINTN Kept;
  Status = PrintModuleLine (Handle, &Kept);
  if (!EFI_ERROR (Status) && (UINT64)Kept != Requested) {
    // The protocol's owner decides how wide its mask is (a 32-bit level
    // keeps the low half); say so rather than let the value look ignored.
    DebugMaskPrint ("DebugMask: asked for 0x%lX, the module keeps 0x%lX\n", Requested, (UINT64)Kept);
  }

  return Status;
}

// One formatted line to ConOut, which wants CR LF; room for every character
// doubled.
VOID
WriteConsole (IN CONST CHAR8 *Text)
{
  if (gST == NULL || gST->ConOut == NULL) {
    return;
  }

  CHAR16 Wide[2 * MAX_DEBUG_MESSAGE_LENGTH];
  UINTN  Out = 0;
  for (UINTN In = 0; Text[In] != '\0'; In++) {
    if (Text[In] == '\n') {
      Wide[Out++] = '\r';
    }

    Wide[Out++] = (CHAR16)(UINT8)Text[In];
  }

  Wide[Out] = 0;
  gST->ConOut->OutputString (gST->ConOut, Wide);
}

}  // namespace

extern "C" VOID EFIAPI
DebugMaskPrint (IN CONST CHAR8 *Format, ...)
{
  VA_LIST Marker;
  VA_START (Marker, Format);
  DebugHookFormat (WriteConsole, Format, Marker);
  VA_END (Marker);
}

extern "C" EFI_STATUS EFIAPI
DebugMaskEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters;
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &mShellParametersProtocolGuid, (VOID **)&Parameters);
  if (EFI_ERROR (Status) || Parameters == NULL || Parameters->Argv == NULL) {
    DebugMaskPrint ("DebugMask: start me from the UEFI Shell (no shell parameters: %r)\n", Status);
    return EFI_NOT_READY;
  }

  // A word with a dash is an option, never a module (no handle value or
  // module name starts with one): an unknown option, or a known one in the wrong
  // case, gets the usage and Invalid Parameter, not "bad handle".
  if (Parameters->Argc > 1 && DebugMaskIsOption (Parameters->Argv[1])) {
    if (DebugMaskIsHelpOption (Parameters->Argv[1])) {
      if (Parameters->Argc != 2) {
        PrintUsage ();
        return EFI_INVALID_PARAMETER;
      }

      PrintHelp ();
      return EFI_SUCCESS;
    }

    return SetNextBoot (Parameters->Argc - 1, Parameters->Argv + 1);
  }

  switch (Parameters->Argc) {
    case 1:
      return ListMasks ();
    case 3:
      return SetMask (Parameters->Argv[1], Parameters->Argv[2]);
    default:
      PrintUsage ();
      return EFI_INVALID_PARAMETER;
  }
}
