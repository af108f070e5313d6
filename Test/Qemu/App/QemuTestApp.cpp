/** @file
  The application's entry and the frame every scenario runs in:

    1. read \scenario.txt and find the scenario it names;
    2. catch breakpoints, so a failed assertion in the driver resumes and is
       counted instead of hanging the machine;
    3. read \Quorlane.efi;
    4. publish the HII provider on a handle of the application's own, when
       the scenario wants one, and run the scenario's setup;
    5. LoadImage, the scenario's hook, StartImage (or, in a scenario that
       expects the firmware to refuse the image, the checks of the refusal);
    6. report what the driver left behind, run the scenario's checks, and
       end the machine with the verdict.

  A step that fails stops the run there with a failed check, so a broken rig
  ends in VERDICT FAIL and never in a hang.
**/
#include "QemuTestApp.h"

#include <Guid/HobList.h>
#include <Library/UefiBootServicesTableLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "QemuTestApp";
}

EFI_GUID gQemuTestHiiSourceGuid = EXPECTED_HII_SOURCE_GUID;
EFI_GUID gQemuTestHiiSecondGuid = EXPECTED_HII_SECOND_GUID;
EFI_GUID gQemuTestDebugMaskGuid = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID gQemuTestHobListGuid   = HOB_LIST_GUID;

namespace {
constexpr char16_t DriverPath[] = u"\\Quorlane.efi";

// The UEFI event type of a notification-only event.
constexpr UINT32 EvtNotifySignal = 0x00000200;

// The context of the boot in progress, for the notification and the
// breakpoint probe, which get no argument of their own that could carry it.
ScenarioContext *mRunning;

// The HII provider's interface. The driver must hand on this very address;
// the content is only a tag that is easy to spot in a memory dump.
struct HiiProviderInterface {
  UINT64 Signature;
};

HiiProviderInterface mHiiProvider = { 0x5652504949485451ULL };  // "QTHIIPRV"

// Runs when a debug mask interface is installed anywhere (inside the
// driver's constructor, at TPL_CALLBACK): keeps the one on the driver's image
// handle, so that a driver that is unloaded again can still be asked for its
// level at its breakpoint.
VOID EFIAPI
OnDebugMaskInstalled (IN EFI_EVENT Event, IN VOID *NotifyContext)
{
  (void)Event;
  (void)NotifyContext;
  if ((mRunning == nullptr) || (mRunning->InstalledDebugMask != nullptr)) {
    return;
  }

  VOID *Interface = nullptr;
  if (!EFI_ERROR (GetProtocol (mRunning->DriverImage, &gQemuTestDebugMaskGuid, &Interface))) {
    mRunning->InstalledDebugMask = static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Interface);
  }
}

// In exception context: GetDebugMask of the driver only reads its level word.
VOID
ReadMaskAtBreakpoint (VOID)
{
  if ((mRunning == nullptr) || (mRunning->InstalledDebugMask == nullptr) || mRunning->MaskAtBreakpointRead) {
    return;
  }

  UINTN Mask = 0;
  if (!EFI_ERROR (mRunning->InstalledDebugMask->GetDebugMask (mRunning->InstalledDebugMask, &Mask))) {
    mRunning->MaskAtBreakpoint     = Mask;
    mRunning->MaskAtBreakpointRead = TRUE;
  }
}

// Armed after the scenario's own hook, so an interface the scenario puts on
// the image handle itself is not taken for the driver's.
EFI_STATUS
WatchDebugMaskInstallation (VOID)
{
  EFI_EVENT  Event  = nullptr;
  EFI_STATUS Status = gBS->CreateEvent (EvtNotifySignal, TPL_CALLBACK, OnDebugMaskInstalled, nullptr, &Event);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  VOID *Registration = nullptr;
  return gBS->RegisterProtocolNotify (&gQemuTestDebugMaskGuid, Event, &Registration);
}

CONST CHAR8 *
HandleRole (EFI_HANDLE Handle, CONST ScenarioContext *Context)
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
ReportOutcome (CONST ScenarioContext *Context)
{
  ReportLine ("INFO start-status %r", Context->StartStatus);
  ReportLine ("INFO start-breakpoints %u", (UINT32)Context->StartBreakpoints);
  // OVMF unloads an image whose entry point failed.
  ReportLine ("INFO driver-resident %a", IsImageResident (Context->DriverImage) ? "yes" : "no");

  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  FindHandlesByProtocol (&gQemuTestHiiSecondGuid, &Count, &Handles);
  ReportLine ("INFO second-guid-handles %u", (UINT32)Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    ReportLine ("INFO second-guid-handle %p %a", Handles[Index], HandleRole (Handles[Index], Context));
  }

  if (Handles != NULL) {
    gBS->FreePool (Handles);
  }

  VOID      *Interface = NULL;
  EFI_STATUS Status    = gBS->LocateProtocol (&gQemuTestHiiSecondGuid, NULL, &Interface);
  if (EFI_ERROR (Status)) {
    ReportLine ("INFO second-guid-interface none");
  } else {
    ReportLine ("INFO second-guid-interface %p %a", Interface,
                (Interface == Context->ProviderInterface) ? "provider's" : "other");
  }

  ReportLine ("INFO debug-mask-handles %u", (UINT32)CountHandlesByProtocol (&gQemuTestDebugMaskGuid));
  if (Context->InstalledDebugMask != nullptr) {
    ReportLine ("INFO debug-mask-installed %p", Context->InstalledDebugMask);
  }

  if (Context->MaskAtBreakpointRead) {
    ReportLine ("INFO debug-mask-at-breakpoint 0x%lx", (UINT64)Context->MaskAtBreakpoint);
  }

  // Asked through the image handle, as another component would.
  VOID *Mask = nullptr;
  if (!EFI_ERROR (GetProtocol (Context->DriverImage, &gQemuTestDebugMaskGuid, &Mask))) {
    UINTN Level = 0;
    Status = static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Mask)->GetDebugMask (static_cast<EFI_DEBUG_MASK_PROTOCOL *> (Mask),
                                                                          &Level);
    ReportLine ("INFO debug-mask 0x%lx %r %a", (UINT64)Level, Status,
                (Mask == Context->InstalledDebugMask) ? "driver's" : "other");
  } else {
    ReportLine ("INFO debug-mask none");
  }

  ReportUartSettings ("uart");
}

VOID
RunScenario (ScenarioContext *Context)
{
  ScenarioLine Line;
  if (!ReadScenarioLine (&Line)) {
    return;
  }

  Context->Arguments = Line.Arguments;
  CheckSecureBootOption (Line.Arguments);
  CONST ScenarioDefinition *Scenario = FindScenario (Line.Name, Line.NameLength);
  if (!Check ("scenario-known", Scenario != NULL, "no scenario is named \"%a\"", Line.Name)) {
    return;
  }

  EFI_STATUS Status = CatchBreakpoints ();
  if (!Check ("breakpoint-handler", !EFI_ERROR (Status), "RegisterInterruptHandler: %r", Status)) {
    return;
  }

  Status = ReadOwnVolumeFile (DriverPath, &Context->DriverBuffer, &Context->DriverSize);
  if (!Check ("driver-read", !EFI_ERROR (Status), "\\Quorlane.efi: %r", Status)) {
    return;
  }

  ReportLine ("INFO driver-size %u", (UINT32)Context->DriverSize);

  BOOLEAN Provider = Scenario->Provider;
  UINT64  Option   = 0;
  if (FindOption (Context->Arguments, "provider", &Option)) {
    if (!Check ("option-provider", Option <= 1, "provider=%lu: 0 or 1", Option)) {
      return;
    }

    Provider = (Option == 1);
  }

  if (Provider) {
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

  Status              = LoadDriverImage (Context->DriverBuffer, Context->DriverSize, &Context->DriverImage);
  Context->LoadStatus = Status;
  ReportLine ("INFO load-status %r", Status);
  if (Scenario->Refused != NULL) {
    // An image that should have been refused is never started.
    if (Check ("driver-refused", EFI_ERROR (Status), "LoadImage accepted it: handle %p", Context->DriverImage)) {
      Scenario->Refused (Context);
    }

    return;
  }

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

  Status = WatchDebugMaskInstallation ();
  if (!Check ("debug-mask-watch", !EFI_ERROR (Status), "RegisterProtocolNotify: %r", Status)) {
    return;
  }

  SetBreakpointProbe (ReadMaskAtBreakpoint);
  Context->StartStatus = StartDriverImage (Context->DriverImage, &Context->StartBreakpoints);
  SetBreakpointProbe (nullptr);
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

  ScenarioContext Context = {};
  mRunning                = &Context;
  RunScenario (&Context);
  FinishRun ();
}
