/** @file
  The application's entry and the frame every scenario runs in:

    1. read \scenario.txt and find the scenario it names;
    2. catch breakpoints, so a failed assertion in the driver resumes and is
       counted instead of hanging the machine;
    3. read \Quorlane.efi;
    4. publish the HII provider on a handle of the application's own, when
       the scenario wants one, and run the scenario's setup;
    5. LoadImage, the scenario's hook, StartImage;
    6. report what the driver left behind, run the scenario's checks, and
       end the machine with the verdict.

  A step that fails stops the run there with a failed check, so a broken rig
  ends in VERDICT FAIL and never in a hang.
**/
#include "QemuTestApp.h"

#include <Library/UefiBootServicesTableLib.h>

extern "C" {
CONST CHAR8 *CONST  gEfiCallerBaseName = "QemuTestApp";
}

EFI_GUID  gQemuTestHiiSourceGuid = QEMU_TEST_HII_SOURCE_GUID;
EFI_GUID  gQemuTestHiiSecondGuid = QEMU_TEST_HII_SECOND_GUID;

namespace {
constexpr char16_t  kScenarioPath[] = u"\\scenario.txt";
constexpr char16_t  kDriverPath[]   = u"\\Quorlane.efi";

// The HII provider's interface. The driver must hand on this very address;
// the content is only a tag that is easy to spot in a memory dump.
struct HII_PROVIDER_INTERFACE {
  UINT64    Signature;
};

HII_PROVIDER_INTERFACE  mHiiProvider = { 0x5652504949485451ULL };  // "QTHIIPRV"

// The first line of \scenario.txt: a name, then optional arguments.
struct SCENARIO_LINE {
  CONST CHAR8    *Name;
  UINTN          NameLength;
  CONST CHAR8    *Arguments;
};

constexpr BOOLEAN
IsLineEnd (CHAR8 Char)
{
  return Char == 0 || Char == '\r' || Char == '\n';
}

constexpr BOOLEAN
IsSpace (CHAR8 Char)
{
  return Char == ' ' || Char == '\t';
}

// Splits Text in place: the name and the arguments become NUL-terminated
// strings inside it.
VOID
ParseScenarioLine (CHAR8 *Text, SCENARIO_LINE *Line)
{
  while (IsSpace (*Text) || *Text == '\r' || *Text == '\n') {
    Text++;
  }

  Line->Name = Text;
  while (!IsLineEnd (*Text) && !IsSpace (*Text)) {
    Text++;
  }

  Line->NameLength = (UINTN)(Text - Line->Name);
  BOOLEAN  MoreOnLine = IsSpace (*Text);
  if (*Text != 0) {
    *Text++ = 0;
  }

  while (MoreOnLine && IsSpace (*Text)) {
    Text++;
  }

  Line->Arguments = MoreOnLine ? Text : "";
  while (MoreOnLine && !IsLineEnd (*Text)) {
    Text++;
  }

  *Text = 0;
}

CONST CHAR8 *
HandleRole (EFI_HANDLE Handle, CONST SCENARIO_CONTEXT *Context)
{
  if (Handle == Context->DriverImage) {
    return "image";
  }

  if ((Context->ProviderHandle != NULL) && (Handle == Context->ProviderHandle)) {
    return "provider";
  }

  return "new";
}

// Facts for the reader of the log and for `make run`'s account; the checks
// judge them separately.
VOID
ReportOutcome (CONST SCENARIO_CONTEXT *Context)
{
  ReportLine ("INFO start-status %r", Context->StartStatus);
  ReportLine ("INFO start-breakpoints %u", (UINT32)Context->StartBreakpoints);
  // OVMF unloads an image whose entry point failed.
  ReportLine ("INFO driver-resident %a", IsImageResident (Context->DriverImage) ? "yes" : "no");

  UINTN       Count    = 0;
  EFI_HANDLE  *Handles = nullptr;
  FindHandlesByProtocol (&gQemuTestHiiSecondGuid, &Count, &Handles);
  ReportLine ("INFO second-guid-handles %u", (UINT32)Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    ReportLine ("INFO second-guid-handle %p %a", Handles[Index], HandleRole (Handles[Index], Context));
  }

  if (Handles != NULL) {
    gBS->FreePool (Handles);
  }

  VOID        *Interface = NULL;
  EFI_STATUS  Status     = gBS->LocateProtocol (&gQemuTestHiiSecondGuid, NULL, &Interface);
  if (EFI_ERROR (Status)) {
    ReportLine ("INFO second-guid-interface none");
  } else {
    ReportLine (
      "INFO second-guid-interface %p %a",
      Interface,
      (Interface == Context->ProviderInterface) ? "provider's" : "other"
      );
  }
}

VOID
RunScenario (SCENARIO_CONTEXT *Context)
{
  VOID        *Text    = NULL;
  UINTN       TextSize = 0;
  EFI_STATUS  Status   = ReadOwnVolumeFile (kScenarioPath, &Text, &TextSize);
  if (EFI_ERROR (Status)) {
    ReportLine ("SCENARIO ?");
    Check ("scenario-file", FALSE, "\\scenario.txt: %r", Status);
    return;
  }

  SCENARIO_LINE  Line;
  ParseScenarioLine (static_cast<CHAR8 *>(Text), &Line);
  ReportLine ("SCENARIO %a", Line.Name);
  Context->Arguments = Line.Arguments;
  if (Line.Arguments[0] != 0) {
    ReportLine ("INFO arguments %a", Line.Arguments);
  }

  CONST SCENARIO  *Scenario = FindScenario (Line.Name, Line.NameLength);
  if (!Check ("scenario-known", Scenario != NULL, "no scenario is named \"%a\"", Line.Name)) {
    return;
  }

  Status = CatchBreakpoints ();
  if (!Check ("breakpoint-handler", !EFI_ERROR (Status), "RegisterInterruptHandler: %r", Status)) {
    return;
  }

  Status = ReadOwnVolumeFile (kDriverPath, &Context->DriverBuffer, &Context->DriverSize);
  if (!Check ("driver-read", !EFI_ERROR (Status), "\\Quorlane.efi: %r", Status)) {
    return;
  }

  ReportLine ("INFO driver-size %u", (UINT32)Context->DriverSize);

  if (Scenario->Provider) {
    Status = InstallOnNewHandle (&gQemuTestHiiSourceGuid, &mHiiProvider, &Context->ProviderHandle);
    if (!Check ("provider-installed", !EFI_ERROR (Status), "InstallProtocolInterface: %r", Status)) {
      return;
    }

    Context->ProviderInterface = &mHiiProvider;
    ReportLine ("INFO provider-handle %p", Context->ProviderHandle);
    ReportLine ("INFO provider-interface %p", Context->ProviderInterface);
  } else {
    ReportLine ("INFO provider none");
  }

  if (Scenario->Setup != NULL) {
    Status = Scenario->Setup (Context);
    if (!Check ("setup", !EFI_ERROR (Status), "%r", Status)) {
      return;
    }
  }

  Status = LoadDriverImage (Context->DriverBuffer, Context->DriverSize, &Context->DriverImage);
  if (!Check ("driver-loaded", !EFI_ERROR (Status), "LoadImage: %r", Status)) {
    return;
  }

  ReportLine ("INFO driver-image %p", Context->DriverImage);

  if (Scenario->BeforeStart != NULL) {
    Status = Scenario->BeforeStart (Context);
    if (!Check ("before-start", !EFI_ERROR (Status), "%r", Status)) {
      return;
    }
  }

  Context->StartStatus = StartDriverImage (Context->DriverImage, &Context->StartBreakpoints);
  ReportOutcome (Context);

  if (Scenario->Checks != NULL) {
    Scenario->Checks (Context);
  }
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
QemuTestAppEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  SCENARIO_CONTEXT  Context = {};
  RunScenario (&Context);
  FinishRun ();
}
