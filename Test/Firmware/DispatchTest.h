/** @file
  What the firmware-side test modules of the dispatched boots share: the
  probe driver's record and the GUIDs of the test files and protocols.

  The probe is a DXE driver whose dependency is Quorlane's second GUID, so
  the dispatcher starts it in the pass right after Quorlane's, before the
  boot manager connects the consoles (OVMF's serial stack then puts both
  UARTs back to divisor 1). It reads what Quorlane left behind, reports it on
  the debugcon port and publishes the same facts as a record protocol for the
  checker application that BDS starts later.
**/
#ifndef DISPATCH_TEST_H_
#define DISPATCH_TEST_H_

#include <Uefi.h>
#include <ExpectedGuids.h>

/// The probe's record protocol, on a handle of the probe's own.
#define DISPATCH_PROBE_RECORD_GUID { 0x69597F56, 0x3C8E, 0x4E98, { 0xA8, 0x96, 0x96, 0x6A, 0xB8, 0x48, 0x44, 0x01 } }

#define DISPATCH_PROBE_SIGNATURE   0x45424F5250545344ULL  // "DSTPROBE"

/// The level the level-HOB provider puts into the firmware's HOB list: bit 31
/// (errors) and a pattern that neither CMOS (0 on a fresh boot) nor a build
/// default could give by chance.
#define DISPATCH_TEST_HOB_LEVEL    0x8040A05AU

typedef struct {
  UINT64 Signature;
  /// LocateProtocol of the debug mask protocol, then GetDebugMask.
  EFI_STATUS MaskStatus;
  UINT64     Mask;
  /// Handles that carry the debug mask protocol when the probe ran.
  UINT32 MaskHandles;
  /// Handles that carry the second GUID when the probe ran.
  UINT32 SecondGuidHandles;
  /// COM1 (0x3F8) and COM2 (0x2F8), as Quorlane left them.
  UINT8  LineControl[2];
  UINT16 Divisor[2];
} DispatchProbeRecord;

/// The first firmware volume that holds File: its handle, and the file's
/// type (EFI_FV_FILETYPE). FALSE when no volume holds it.
BOOLEAN
FindFirmwareVolumeFile (IN CONST EFI_GUID *File, OUT EFI_HANDLE *Volume, OUT UINT8 *Type);

#endif  // DISPATCH_TEST_H_
