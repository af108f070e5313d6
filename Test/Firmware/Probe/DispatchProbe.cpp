/** @file
  The dispatch probe: a DXE driver that runs right after Quorlane (its
  dependency is the second GUID) and records what Quorlane left behind while
  it is still true: the level its debug mask protocol reports, and the line
  control and divisor of both legacy UARTs, which OVMF's serial stack resets
  to 115200 baud before the boot manager. It reports on the debugcon port
  ("PROBE ..." lines) and stays resident with the same facts in a record
  protocol, for the checker application that BDS starts later.
**/
#include "DispatchTest.h"

#include <IndustryStandard/Ns16550.h>
#include <Protocol/DebugMask.h>
#include <Library/UefiBootServicesTableLib.h>
#include <QemuGuestLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "DispatchProbe";
}

namespace {
EFI_GUID         mDebugMaskGuid = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID         mRecordGuid    = DISPATCH_PROBE_RECORD_GUID;
EFI_GUID         mHiiSecondGuid = EXPECTED_HII_SECOND_GUID;
constexpr UINT16 Uarts[]        = { Ns16550::LegacyCom1Base, Ns16550::LegacyCom2Base };

DispatchProbeRecord mRecord = { DISPATCH_PROBE_SIGNATURE, EFI_NOT_STARTED, 0, 0, 0, { 0, 0 }, { 0, 0 } };
}  // namespace

extern "C" EFI_STATUS EFIAPI
DispatchProbeEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  EFI_DEBUG_MASK_PROTOCOL *Mask = nullptr;
  mRecord.MaskStatus            = gBS->LocateProtocol (&mDebugMaskGuid, NULL, reinterpret_cast<VOID **> (&Mask));
  if (!EFI_ERROR (mRecord.MaskStatus)) {
    UINTN Level        = 0;
    mRecord.MaskStatus = Mask->GetDebugMask (Mask, &Level);
    mRecord.Mask       = Level;
  }

  mRecord.MaskHandles       = (UINT32)CountHandlesByProtocol (&mDebugMaskGuid);
  mRecord.SecondGuidHandles = (UINT32)CountHandlesByProtocol (&mHiiSecondGuid);
  ReportLine ("PROBE debug-mask 0x%lx %r handles %u", mRecord.Mask, mRecord.MaskStatus, mRecord.MaskHandles);
  ReportLine ("PROBE second-guid-handles %u", mRecord.SecondGuidHandles);
  for (UINTN Index = 0; Index < ARRAY_SIZE (Uarts); Index++) {
    ReadUartSettings (Uarts[Index], &mRecord.LineControl[Index], &mRecord.Divisor[Index]);
    ReportLine ("PROBE uart 0x%x lcr 0x%02x divisor %u", Uarts[Index], mRecord.LineControl[Index],
                mRecord.Divisor[Index]);
  }

  EFI_HANDLE Handle = NULL;
  return InstallOnNewHandle (&mRecordGuid, &mRecord, &Handle);
}
