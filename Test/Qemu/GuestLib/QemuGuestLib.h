/** @file
  QemuGuestLib: what every image of the QEMU rig that runs inside the guest
  shares (the QEMU test application, the firmware-side modules of the
  dispatched boots, the bench applications). It offers

    - the report channel: lines on QEMU's debugcon port, which the runner
      captures apart from the COM ports the driver writes,
        SCENARIO <name>
        INFO <fact> <value>
        CHECK <what>: ok            or   CHECK <what>: FAIL <detail>
        VERDICT PASS                or   VERDICT FAIL
      and the end of the run through the isa-debug-exit port, with a status
      that tells a pass from a failure;
    - BaseDebugLibHook's two hooks: a DEBUG message becomes a "DEBUG" line,
      a failed assertion a failed check;
    - the platform hardware a test reads or sets itself (RTC CMOS, the
      legacy UARTs, PCI configuration mechanism 1, the breakpoint vector);
    - boot-service helpers (handles, protocols, configuration tables, files
      of the image's own volume, global variables, loading a driver);
    - the scenario line of \scenario.txt and its key=value options.

  Nothing here writes to COM1 or COM2: those captures hold only what the
  driver and the firmware send. Link the target QemuGuestLib (with
  UefiBootServicesTableLib and the hardware instances in the image).
**/
#ifndef QEMU_GUEST_LIB_H_
#define QEMU_GUEST_LIB_H_

#include <Uefi.h>

// What the driver is expected to publish, and under which GUIDs: the tests'
// own copy (EXPECTED_*), never the driver's headers.
#include <ExpectedGuids.h>

//
// QEMU's debug devices, as the rig puts them on the command line
// (Test/Qemu/ovmf-boot.sh, option --debugcon): the debugcon port, which QEMU
// copies to a file, and isa-debug-exit, where writing V ends QEMU with exit
// status (V << 1) | 1.
//
#define QEMU_DEBUGCON_PORT   0xE9
#define QEMU_DEBUG_EXIT_PORT 0xF4

//
// Report channel (Report.cpp). Every line goes to the debugcon port only.
//

/// Writes one formatted line; the newline is added.
VOID ReportLine (IN CONST CHAR8 *Format, ...);

/// Writes "CHECK <What>: ok" when Passed, else "CHECK <What>: FAIL <detail>"
/// with the detail formatted from DetailFormat, and counts the failure.
/// Returns Passed so that a caller can stop when a step it needs failed.
BOOLEAN
Check (IN CONST CHAR8 *What, IN BOOLEAN Passed, IN CONST CHAR8 *DetailFormat, ...);

/// Writes the verdict (PASS only when checks ran and none failed) and ends
/// the machine with the matching exit status. Does not return.
[[noreturn]] VOID FinishRun (VOID);

//
// Platform hardware (Platform.cpp).
//

/// RTC CMOS bytes, reached through the index port 0x70 and data port 0x71.
UINT8
CmosRead (IN UINT8 Index);

VOID CmosWrite (IN UINT8 Index, IN UINT8 Value);

/// CmosWrite, reported as "INFO cmos-write <index> <value>" so that the log
/// (and `make run`'s account) says what the platform was set to.
VOID SetCmosByte (IN UINT8 Index, IN UINT8 Value);

/// The 32-bit debug level in CMOS 0x7A..0x7D, least significant byte first.
VOID SetCmosLevel (IN UINT32 Level);

/// The level those four bytes hold now.
UINT32
ReadCmosLevel (VOID);

/// A 16550's line control and divisor as the driver left them: LCR is read
/// first, then DLAB is set for DLL/DLM and LCR written back as it was. Waits
/// (bounded) for the transmitter to empty before touching DLAB.
VOID ReadUartSettings (IN UINT16 Base, OUT UINT8 *LineControl, OUT UINT16 *Divisor);

/// Reports each legacy UART's settings (ReadUartSettings), COM1 then COM2,
/// as "INFO <Fact> <base> lcr <LCR> divisor <divisor>".
VOID ReportUartSettings (IN CONST CHAR8 *Fact);

/// A PCI configuration dword through mechanism 1 (0xCF8/0xCFC); the address
/// register is put back as it was found.
UINT32
PciCf8Read32 (IN UINT32 Address);

/// Called from the breakpoint handler after counting, in exception context:
/// it must not call boot services.
typedef VOID (*BreakpointProbe) (VOID);

VOID SetBreakpointProbe (IN BreakpointProbe Probe OPTIONAL);

/// Registers the breakpoint (vector 3) handler through the CPU architectural
/// protocol. A breakpoint is a trap: the saved RIP already points past int3,
/// so the handler only counts and execution resumes after the instruction.
EFI_STATUS
CatchBreakpoints (VOID);

/// Breakpoints caught since CatchBreakpoints.
UINTN
BreakpointCount (VOID);

/// Powers QEMU off through isa-debug-exit with Passed's status, then falls
/// back to ResetSystem (EfiResetShutdown). Does not return.
[[noreturn]] VOID PowerOff (IN BOOLEAN Passed);

/// The same without the fallback: halts with interrupts off right after the
/// write, for the counted boots, whose instructions must be the same in
/// every boot. QEMU 7.2 ends at the write itself; from QEMU 9 on the write
/// only asks QEMU's main loop to end the run, and the vCPU goes on until
/// then: into ResetSystem, a different count each time. Needs the exit
/// device. Does not return.
[[noreturn]] VOID PowerOffHalted (IN BOOLEAN Passed);

//
// Boot-service helpers (Firmware.cpp).
//

/// Every handle that carries Protocol. On success *Handles is a pool buffer
/// the caller frees with FreePool; when no handle carries it, *Count is 0,
/// *Handles is NULL and the status is EFI_NOT_FOUND.
EFI_STATUS
FindHandlesByProtocol (IN EFI_GUID *Protocol, OUT UINTN *Count, OUT EFI_HANDLE **Handles);

/// Number of handles that carry Protocol (0 when none).
UINTN
CountHandlesByProtocol (IN EFI_GUID *Protocol);

/// HandleProtocol: the interface Handle carries under Protocol.
EFI_STATUS
GetProtocol (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface);

/// Installs Interface under Protocol on a handle that the firmware creates.
EFI_STATUS
InstallOnNewHandle (IN EFI_GUID *Protocol, IN VOID *Interface, OUT EFI_HANDLE *Handle);

/// Installs Interface under Protocol on an existing handle.
EFI_STATUS
InstallOnHandle (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN VOID *Interface);

/// The system table's configuration-table entry for Guid, or NULL.
VOID *FindConfigurationTable (IN EFI_GUID *Guid);

/// Points the configuration-table entry for Guid at Table: the entry is
/// added, replaced or, with a NULL Table, removed. *Previous receives the
/// table it pointed at before, so a scenario can build on or restore it.
EFI_STATUS
ReplaceConfigurationTable (IN EFI_GUID *Guid, IN VOID *Table, OUT VOID **Previous OPTIONAL);

/// TRUE while Handle is a loaded image the firmware still knows.
BOOLEAN
IsImageResident (IN EFI_HANDLE Handle);

/// Reads a whole file of the volume this application was loaded from into a
/// pool buffer, with one NUL byte after the content so that text files can be
/// read as strings. The caller frees *Buffer with FreePool.
EFI_STATUS
ReadOwnVolumeFile (IN CONST char16_t *Path, OUT VOID **Buffer, OUT UINTN *Size);

/// A one-byte variable of the firmware's (SecureBoot, SetupMode, under
/// EFI_GLOBAL_VARIABLE).
EFI_STATUS
ReadGlobalByte (IN CONST char16_t *Name, OUT UINT8 *Value);

/// With the option secure-boot=1 on the scenario line, checks that the
/// firmware enforces Secure Boot (SecureBoot 1, SetupMode 0); with
/// secure-boot=0 that it does not (SecureBoot 0 or absent). Without the
/// option it only reports "INFO secure-boot <n>".
VOID CheckSecureBootOption (IN CONST CHAR8 *Arguments);

/// LoadImage of a driver image held in memory, with this application as its
/// parent.
EFI_STATUS
LoadDriverImage (IN VOID *Buffer, IN UINTN Size, OUT EFI_HANDLE *DriverImage);

/// StartImage of a loaded driver: returns the status of its entry point and
/// the number of breakpoints it raised. OVMF unloads an image whose entry
/// point failed, so DriverImage is stale after an error.
EFI_STATUS
StartDriverImage (IN EFI_HANDLE DriverImage, OUT UINTN *Breakpoints);

//
// Scenario line (ScenarioLine.cpp).
//

/// The first line of \scenario.txt: a name, then optional arguments.
typedef struct {
  CONST CHAR8 *Name;  ///< NUL-terminated
  UINTN        NameLength;
  CONST CHAR8 *Arguments;  ///< the rest of the line, "" when none
} ScenarioLine;

/// Reads \scenario.txt from the application's own volume and splits its
/// first line; reports "SCENARIO <name>" (and the arguments) on the way. A
/// file that cannot be read is a failed check and FALSE.
BOOLEAN
ReadScenarioLine (OUT ScenarioLine *Line);

/// The value of the option "Key=Value" in Arguments (words separated by
/// blanks; the value in decimal or with a 0x prefix in hex). FALSE when the
/// option is absent; a malformed value is a failed check and FALSE.
BOOLEAN
FindOption (IN CONST CHAR8 *Arguments, IN CONST CHAR8 *Key, OUT UINT64 *Value);

#endif  // QEMU_GUEST_LIB_H_
