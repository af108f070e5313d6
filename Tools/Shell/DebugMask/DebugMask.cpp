/** @file
  DebugMask Shell tool: reads and sets the debug print level of every module
  that publishes the debug mask protocol on its image handle, and the
  board's next-boot level and baud rate in CMOS.

  A handle the user names is matched against the list that LocateHandleBuffer
  returns before anything is called through it: a mistyped value must end in
  an error line, not in a call through a wild pointer.
**/
#include "DebugMask.h"
#include "DebugMaskArgs.h"
#include "NextBoot.h"

#include <Library/DebugLibHook.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/ShellParameters.h>
#include <QuorlaneVersion.h>
#include <SettingsWords.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "DebugMask";
}

namespace {

EFI_GUID mDebugMaskProtocolGuid       = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID mShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;

// Longest piece of a user's word echoed back in an error line.
constexpr UINTN EchoLength = 40;

VOID
PrintUsage (VOID)
{
  // Two pieces of one line: each is formatted into MAX_DEBUG_MESSAGE_LENGTH
  // bytes, which the whole line exceeds.
  DebugMaskPrint ("usage: DebugMask [<handle> <mask>] | DebugMask [-level <level>] [-baud <rate>]  (handle: index or "
                  "value as listed;");
  DebugMaskPrint (" mask, level: 0x-prefixed hex or decimal, level also names such as ERROR,WARN,INFO; rate: %a;"
                  " -level and -baud: CMOS, for the next boot; -?: help)\n",
                  SettingsWords::BaudRateList);
}

// The UEFI Shell answers "-?" itself, from DebugMask.man beside the tool;
// started otherwise, the tool says which build it is and how it is used.
VOID
PrintHelp (VOID)
{
  DebugMaskPrint ("DebugMask " QUORLANE_VERSION_STRING ": the debug masks of the running modules, and the board's"
                  " debug level and baud rate for the next boot (CMOS)\n");
  PrintUsage ();
  DebugMaskPrint ("level names: %a (any case)\n", SettingsWords::LevelNameList);
}

// The handles that carry the protocol, in the firmware's order, which is
// the order of the listing and so the meaning of an index.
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
PrintHandleLine (UINTN Index, EFI_HANDLE Handle, UINTN *Mask OPTIONAL)
{
  EFI_DEBUG_MASK_PROTOCOL *Protocol;
  EFI_STATUS               Status = OpenMaskProtocol (Handle, &Protocol);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINTN Current = 0;
  Status        = Protocol->GetDebugMask (Protocol, &Current);
  if (EFI_ERROR (Status)) {
    DebugMaskPrint ("[%u] Handle %lX  GetDebugMask failed: %r\n", (UINT32)Index, (UINT64)(UINTN)Handle, Status);
    return Status;
  }

  DebugMaskPrint ("[%u] Handle %lX  mask 0x%08lX%a\n", (UINT32)Index, (UINT64)(UINTN)Handle, (UINT64)Current,
                  SettingsWords::LevelNamesOf (Current).Text);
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
ListHandleMasks (VOID)
{
  HandleList Handles;
  EFI_STATUS Status = Handles.Locate ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Every handle is listed even when one of them fails; the first failure
  // is the tool's status.
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Handles.Count; Index++) {
    Status = PrintHandleLine (Index, Handles.Buffer[Index], nullptr);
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
  EFI_STATUS           Status = ListHandleMasks ();
  DEBUG_MASK_NEXT_BOOT Settings;
  DebugMaskReadNextBoot (&Settings);
  PrintNextBoot (Settings);
  return Status;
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
      return EFI_UNSUPPORTED;
    case DebugMaskSettingsBadLevelName:
      // The echo and the list of names together exceed one formatting buffer.
      DebugMaskPrint ("DebugMask: bad level '%.*s': not a number, nor level names joined by ',' or '|': ",
                      (UINT32)EchoLength, Words[Bad]);
      DebugMaskPrint ("give %a (any case)\n", SettingsWords::LevelNameList);
      return EFI_UNSUPPORTED;
    case DebugMaskSettingsBadBaud:
      DebugMaskPrint ("DebugMask: bad baud rate '%.*s': give %a\n", (UINT32)EchoLength, Words[Bad],
                      SettingsWords::BaudRateList);
      return EFI_UNSUPPORTED;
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

EFI_STATUS
SetMask (CONST CHAR16 *HandleText, CONST CHAR16 *MaskText)
{
  UINT64 Requested;
  if (!DebugMaskParseNumber (MaskText, &Requested)) {
    DebugMaskPrint ("DebugMask: bad number '%.*s': give 0x-prefixed hex or decimal, at most 64 bits\n",
                    (UINT32)EchoLength, MaskText);
    return EFI_UNSUPPORTED;
  }

  HandleList Handles;
  EFI_STATUS Status = Handles.Locate ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINTN Index;
  if (!DebugMaskFindHandle (HandleText, Handles.Buffer, Handles.Count, &Index)) {
    DebugMaskPrint ("DebugMask: bad handle '%.*s': not an index or handle value that DebugMask lists\n",
                    (UINT32)EchoLength, HandleText);
    return EFI_NOT_FOUND;
  }

  EFI_HANDLE               Handle = Handles.Buffer[Index];
  EFI_DEBUG_MASK_PROTOCOL *Protocol;
  Status = OpenMaskProtocol (Handle, &Protocol);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Protocol->SetDebugMask (Protocol, (UINTN)Requested);
  if (EFI_ERROR (Status)) {
    DebugMaskPrint ("[%u] Handle %lX  SetDebugMask failed: %r\n", (UINT32)Index, (UINT64)(UINTN)Handle, Status);
    return Status;
  }

  UINTN Kept;
  Status = PrintHandleLine (Index, Handle, &Kept);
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

  // A word with a dash is an option, never a handle (no handle value or
  // index starts with one): an unknown option, or a known one in the wrong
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
