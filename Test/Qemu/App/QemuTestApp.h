/** @file
  The QEMU test application plays the platform around one boot of the
  Quorlane driver image. It reads the scenario named in \scenario.txt on its
  own volume, prepares the platform as the scenario asks, loads and starts
  \Quorlane.efi from the same volume, checks what the driver left behind, and
  reports on the debugcon port (QemuGuestLib's report channel):

    SCENARIO <name>
    INFO <fact> <value>
    CHECK <what>: ok            or   CHECK <what>: FAIL <detail>
    VERDICT PASS                or   VERDICT FAIL

  Then it ends QEMU through the isa-debug-exit port with a status that tells
  a pass from a failure. It never writes to COM1 or COM2: those captures hold
  only what the driver and the firmware send.
**/
#ifndef QEMU_TEST_APP_H_
#define QEMU_TEST_APP_H_

#include <Uefi.h>
#include <Protocol/DebugMask.h>
#include <QemuGuestLib.h>

/// The GUIDs this application looks for, from the tests' own copy
/// (ExpectedGuids.h, through QemuGuestLib.h).
extern EFI_GUID gQemuTestHiiSourceGuid;
extern EFI_GUID gQemuTestHiiSecondGuid;
extern EFI_GUID gQemuTestDebugMaskGuid;
extern EFI_GUID gQemuTestHobListGuid;

//
// Scenarios (Scenarios.cpp).
//

/// What one boot's steps share: filled in by the frame as it goes, read and
/// extended by a scenario's steps and checks.
typedef struct {
  CONST CHAR8 *Arguments;     ///< the rest of the scenario line, for options
  VOID        *DriverBuffer;  ///< \Quorlane.efi as read
  UINTN        DriverSize;
  EFI_HANDLE   ProviderHandle;     ///< NULL unless the provider was installed
  VOID        *ProviderInterface;  ///< what the provider published
  EFI_STATUS   LoadStatus;         ///< what LoadImage returned
  EFI_HANDLE   DriverImage;        ///< from LoadImage; stale after a failed start
  EFI_STATUS   StartStatus;        ///< what StartImage returned
  UINTN        StartBreakpoints;   ///< breakpoints raised during StartImage
  /// The debug mask interface the driver installed on its image handle
  /// during StartImage (caught by a protocol notification), or NULL.
  EFI_DEBUG_MASK_PROTOCOL *InstalledDebugMask;
  /// What that interface's GetDebugMask gave at the first breakpoint the
  /// driver raised after the installation: the level while the driver is
  /// still running, even when it is unloaded again afterwards.
  BOOLEAN MaskAtBreakpointRead;
  UINTN   MaskAtBreakpoint;
} ScenarioContext;

/// A setup step or hook; an error stops the boot before the driver starts.
typedef EFI_STATUS (*ScenarioStep) (IN OUT ScenarioContext *Context);

/// The checks that judge the driver after StartImage.
typedef VOID (*ScenarioChecks) (IN ScenarioContext *Context);

typedef struct {
  CONST CHAR8   *Name;
  BOOLEAN        Provider;     ///< install the HII provider before LoadImage (option provider=0|1 overrides)
  ScenarioStep   Setup;        ///< OPTIONAL, before LoadImage
  ScenarioStep   BeforeStart;  ///< OPTIONAL, between LoadImage and StartImage
  ScenarioChecks Checks;       ///< after StartImage
  /// OPTIONAL: the scenario expects LoadImage to refuse the image (a
  /// signature the firmware does not accept); these checks judge the
  /// refusal, and nothing is started. NULL: a refusal fails the run.
  ScenarioChecks Refused;
} ScenarioDefinition;

/// The scenario called Name (Length characters, not NUL-terminated), or NULL.
CONST ScenarioDefinition *FindScenario (IN CONST CHAR8 *Name, IN UINTN Length);

#endif  // QEMU_TEST_APP_H_
