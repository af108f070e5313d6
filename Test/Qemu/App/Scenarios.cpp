/** @file
  The scenarios: one entry each, naming what the platform looks like before
  the driver starts and what must be true after it has.

  To add one: write its steps and checks here and add a row to mScenarios;
  then add its name to Test/Qemu/scenarios.txt so that the runner boots it.
  Setup runs before LoadImage (CMOS bytes, protocols, configuration tables),
  BeforeStart between LoadImage and StartImage (for what goes on the driver's
  own image handle), Checks after StartImage. Any of them may be NULL; the
  frame's own checks (scenario known, driver read and loaded) always count.
**/
#include "QemuTestApp.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {
// The driver republished the provider's very pointer, on exactly one handle
// that is neither its image handle nor the provider's, and stays resident.
VOID
CheckProviderPresent (IN SCENARIO_CONTEXT *Context)
{
  Check ("start-status", Context->StartStatus == EFI_SUCCESS, "StartImage returned %r", Context->StartStatus);

  VOID        *Found = NULL;
  EFI_STATUS  Status = gBS->LocateProtocol (&gQemuTestHiiSecondGuid, NULL, &Found);
  Check (
    "second-guid-interface",
    !EFI_ERROR (Status) && Found == Context->ProviderInterface,
    "LocateProtocol gave %r and %p, the provider published %p",
    Status,
    Found,
    Context->ProviderInterface
    );

  UINTN       Count    = 0;
  EFI_HANDLE  *Handles = nullptr;
  FindHandlesByProtocol (&gQemuTestHiiSecondGuid, &Count, &Handles);
  Check ("second-guid-one-handle", Count == 1, "%u handles carry it", (UINT32)Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    Check (
      "second-guid-new-handle",
      Handles[Index] != Context->DriverImage && Handles[Index] != Context->ProviderHandle,
      "handle %p is the driver image %p or the provider %p",
      Handles[Index],
      Context->DriverImage,
      Context->ProviderHandle
      );
  }

  if (Handles != NULL) {
    gBS->FreePool (Handles);
  }

  // No unload function: the firmware must refuse, and the driver stays.
  Status = gBS->UnloadImage (Context->DriverImage);
  Check ("unload-refused", Status == EFI_UNSUPPORTED, "UnloadImage returned %r", Status);

  Check ("no-breakpoint", BreakpointCount () == 0, "%u breakpoints", (UINT32)BreakpointCount ());
}

// Without a provider the driver reports the miss through one failed
// assertion and returns the lookup's status; it publishes nothing.
VOID
CheckProviderAbsent (IN SCENARIO_CONTEXT *Context)
{
  Check ("start-status", Context->StartStatus == EFI_NOT_FOUND, "StartImage returned %r", Context->StartStatus);

  UINTN  Count = CountHandlesByProtocol (&gQemuTestHiiSecondGuid);
  Check ("second-guid-absent", Count == 0, "%u handles carry it", (UINT32)Count);

  Check ("one-breakpoint", BreakpointCount () == 1, "%u breakpoints", (UINT32)BreakpointCount ());
}

//
// "run" is the boot behind `make run`: the provider is there and the frame's
// INFO lines tell what happened; judging it is left to the test scenarios.
//
constexpr SCENARIO  mScenarios[] = {
  // Name                Provider  Setup  BeforeStart  Checks
  { "provider-present",  TRUE,     nullptr,  nullptr,        CheckProviderPresent },
  { "provider-absent",   FALSE,    nullptr,  nullptr,        CheckProviderAbsent  },
  { "run",               TRUE,     nullptr,  nullptr,        nullptr                 },
};
}  // namespace

CONST SCENARIO *
FindScenario (IN CONST CHAR8 *Name, IN UINTN Length)
{
  for (CONST SCENARIO &Scenario : mScenarios) {
    CONST CHAR8  *Candidate = Scenario.Name;
    UINTN        Index      = 0;
    while (Index < Length && Candidate[Index] != 0 && Candidate[Index] == Name[Index]) {
      Index++;
    }

    if (Index == Length && Candidate[Index] == 0) {
      return &Scenario;
    }
  }

  return nullptr;
}
