/** @file
  The measured-boot reporter: a UEFI application that the boot manager
  starts as \EFI\BOOT\BOOTX64.EFI on a machine with a TPM 2.0. It loads
  \Quorlane.efi from its own volume by device path, as a Shell's `load` or
  a boot option would (the firmware measures it into PCR 2 during
  LoadImage; it is never started), then reports on the debugcon port what
  the TPM and the firmware hold, for the rig to judge on the host:

    INFO driver-load <status>
    BANKS <active PCR bank bitmap>
    PCR <sha1|sha256|sha384|sha512> <index> <hex digest>   PCRs 0-15 of each active bank
    LOG <hex>                                             the crypto-agile event log, 64 bytes a line
    INFO log-bytes <n>
    CHECK ... / VERDICT ...

  and ends QEMU. The log is read through the TCG2 protocol's GetEventLog,
  the PCRs through TPM2_PCR_Read commands sent with SubmitCommand, so the
  values come from the TPM itself and not from the log.
**/
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Tcg2Protocol.h>
#include <QemuGuestLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "TpmLogReport";
}

namespace {
EFI_GUID mTcg2Guid        = EFI_TCG2_PROTOCOL_GUID;
EFI_GUID mLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mDevicePathGuid  = EFI_DEVICE_PATH_PROTOCOL_GUID;

constexpr char16_t DriverPath[] = u"\\Quorlane.efi";
constexpr UINT32   PcrCount     = 16;
constexpr UINTN    LogLineBytes = 64;

// TPM 2.0 algorithm identifiers and their digest sizes, as the log names them.
struct Bank {
  UINT32       Bit;
  UINT16       AlgorithmId;
  UINT16       DigestSize;
  CONST CHAR8 *Name;
};
constexpr Bank mBanks[] = {
  { EFI_TCG2_BOOT_HASH_ALG_SHA1, 0x0004, 20, "sha1" },       { EFI_TCG2_BOOT_HASH_ALG_SHA256, 0x000B, 32, "sha256" },
  { EFI_TCG2_BOOT_HASH_ALG_SHA384, 0x000C, 48, "sha384" },   { EFI_TCG2_BOOT_HASH_ALG_SHA512, 0x000D, 64, "sha512" },
  { EFI_TCG2_BOOT_HASH_ALG_SM3_256, 0x0012, 32, "sm3_256" },
};

UINT16
DigestSize (UINT16 AlgorithmId)
{
  for (CONST Bank &Entry : mBanks) {
    if (Entry.AlgorithmId == AlgorithmId) {
      return Entry.DigestSize;
    }
  }

  return 0;
}

UINT32
ReadLe32 (CONST UINT8 *Data)
{
  UINT32 Value;
  CopyMem (&Value, Data, sizeof (Value));
  return Value;
}

UINT32
ReadBe32 (CONST UINT8 *Data)
{
  return ((UINT32)Data[0] << 24) | ((UINT32)Data[1] << 16) | ((UINT32)Data[2] << 8) | Data[3];
}

VOID
WriteBe (UINT8 *Data, UINT32 Value, UINTN Bytes)
{
  for (UINTN Index = 0; Index < Bytes; Index++) {
    Data[Index] = (UINT8)(Value >> (8 * (Bytes - 1 - Index)));
  }
}

// Bytes as lower-case hex into Text (2 * Size + 1 characters).
VOID
HexInto (CHAR8 *Text, CONST UINT8 *Data, UINTN Size)
{
  static CONST CHAR8 Digits[] = "0123456789abcdef";
  for (UINTN Index = 0; Index < Size; Index++) {
    Text[2 * Index]     = Digits[Data[Index] >> 4];
    Text[2 * Index + 1] = Digits[Data[Index] & 0xF];
  }

  Text[2 * Size] = '\0';
}

UINTN
NodeLength (CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

// This application's device path with a file-path node for Path after it;
// NULL when the path is malformed or the pool is exhausted.
EFI_DEVICE_PATH_PROTOCOL *
OwnVolumeFilePath (CONST char16_t *Path, UINTN PathLength)
{
  EFI_LOADED_IMAGE_PROTOCOL *Self   = nullptr;
  EFI_DEVICE_PATH_PROTOCOL  *Device = nullptr;
  if (EFI_ERROR (GetProtocol (gImageHandle, &mLoadedImageGuid, reinterpret_cast<VOID **> (&Self))) ||
      EFI_ERROR (GetProtocol (Self->DeviceHandle, &mDevicePathGuid, reinterpret_cast<VOID **> (&Device))))
  {
    return nullptr;
  }

  UINTN Prefix = 0;
  for (auto *At = Device; At->Type != END_DEVICE_PATH_TYPE;
       At       = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (reinterpret_cast<UINT8 *> (At) + NodeLength (At)))
  {
    if (NodeLength (At) < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return nullptr;
    }

    Prefix += NodeLength (At);
  }

  CONST UINTN FileNode = sizeof (EFI_DEVICE_PATH_PROTOCOL) + (PathLength + 1) * sizeof (CHAR16);
  UINT8      *New      = nullptr;
  if (EFI_ERROR (gBS->AllocatePool (EfiLoaderData, Prefix + FileNode + sizeof (EFI_DEVICE_PATH_PROTOCOL),
                                    reinterpret_cast<VOID **> (&New))))
  {
    return nullptr;
  }

  CopyMem (New, Device, Prefix);
  CONST EFI_DEVICE_PATH_PROTOCOL File = { MEDIA_DEVICE_PATH,
                                          MEDIA_FILEPATH_DP,
                                          { (UINT8)FileNode, (UINT8)(FileNode >> 8) } };
  CopyMem (New + Prefix, &File, sizeof (File));
  CopyMem (New + Prefix + sizeof (File), Path, (PathLength + 1) * sizeof (CHAR16));
  CONST EFI_DEVICE_PATH_PROTOCOL End = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { sizeof (End), 0 } };
  CopyMem (New + Prefix + FileNode, &End, sizeof (End));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (New);
}

// TPM2_PCR_Read of one PCR of one bank: TRUE with the digest in Digest;
// FALSE with what went wrong in *Problem (a status, else the TPM's response
// code, else 0 for a response of the wrong form).
BOOLEAN
ReadPcr (EFI_TCG2_PROTOCOL *Tcg2, CONST Bank &Entry, UINT32 Index, UINT8 *Digest, UINT64 *Problem)
{
  // tag TPM_ST_NO_SESSIONS, size, TPM_CC_PCR_Read, one TPMS_PCR_SELECTION of 3 bytes.
  UINT8 Command[20] = {};
  WriteBe (Command, 0x8001, 2);
  WriteBe (Command + 2, sizeof (Command), 4);
  WriteBe (Command + 6, 0x0000017E, 4);
  WriteBe (Command + 10, 1, 4);
  WriteBe (Command + 14, Entry.AlgorithmId, 2);
  Command[16]             = 3;
  Command[17 + Index / 8] = (UINT8)(1u << (Index % 8));

  UINT8      Response[128] = {};
  EFI_STATUS Status        = Tcg2->SubmitCommand (Tcg2, sizeof (Command), Command, sizeof (Response), Response);
  if (EFI_ERROR (Status) || ReadBe32 (Response + 6) != 0) {
    *Problem = EFI_ERROR (Status) ? Status : ReadBe32 (Response + 6);
    return FALSE;
  }

  // Response: tag, size, code, update counter, the selection read (one bank
  // of 3 bytes, the PCR asked for), then one TPM2B digest.
  constexpr UINTN DigestAt = 30;
  *Problem                 = 0;
  if ((ReadBe32 (Response + 2) != DigestAt + Entry.DigestSize) || (ReadBe32 (Response + 14) != 1) ||
      (CompareMem (Response + 21, Command + 17, 3) != 0) || (ReadBe32 (Response + 24) != 1) || (Response[28] != 0) ||
      (Response[29] != Entry.DigestSize))
  {
    return FALSE;
  }

  CopyMem (Digest, Response + DigestAt, Entry.DigestSize);
  return TRUE;
}

// The size of the event at Event: the first is in the SHA-1 form
// (TCG_PCR_EVENT), every later one crypto-agile (TCG_PCR_EVENT2). 0 when
// it names a digest algorithm this reader does not know.
UINTN
EventSize (CONST UINT8 *Event, BOOLEAN First)
{
  if (First) {
    return 32 + ReadLe32 (Event + 28);
  }

  UINTN        At    = 8;
  CONST UINT32 Count = ReadLe32 (Event + At);
  At += 4;
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT16 AlgorithmId;
    CopyMem (&AlgorithmId, Event + At, sizeof (AlgorithmId));
    CONST UINT16 Size = DigestSize (AlgorithmId);
    if (Size == 0) {
      return 0;
    }

    At += 2 + Size;
  }

  return At + 4 + ReadLe32 (Event + At);
}

VOID
ReportLog (EFI_TCG2_PROTOCOL *Tcg2)
{
  EFI_PHYSICAL_ADDRESS Location  = 0;
  EFI_PHYSICAL_ADDRESS LastEntry = 0;
  BOOLEAN              Truncated = FALSE;
  EFI_STATUS Status = Tcg2->GetEventLog (Tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &Location, &LastEntry, &Truncated);
  if (!Check ("event-log", !EFI_ERROR (Status) && Location != 0 && LastEntry >= Location && !Truncated,
              "GetEventLog: %r, log at 0x%lx, last event at 0x%lx, truncated %u", Status, Location, LastEntry,
              (UINT32)Truncated))
  {
    return;
  }

  CONST UINTN Last = EventSize (reinterpret_cast<CONST UINT8 *> (LastEntry), LastEntry == Location);
  if (!Check ("event-log-last", Last != 0, "the last event names a digest algorithm this reader does not know")) {
    return;
  }

  CONST UINTN  Size = (UINTN)(LastEntry - Location) + Last;
  CONST UINT8 *Log  = reinterpret_cast<CONST UINT8 *> (Location);
  CHAR8        Text[2 * LogLineBytes + 1];
  for (UINTN Offset = 0; Offset < Size; Offset += LogLineBytes) {
    HexInto (Text, Log + Offset, (Size - Offset < LogLineBytes) ? Size - Offset : LogLineBytes);
    ReportLine ("LOG %a", Text);
  }

  ReportLine ("INFO log-bytes %u", (UINT32)Size);
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
TpmLogReportEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  // Loaded by device path, so that the firmware reads, measures and logs it
  // with that path, as it does any driver from a disk.
  EFI_DEVICE_PATH_PROTOCOL *Path   = OwnVolumeFilePath (DriverPath, sizeof (DriverPath) / sizeof (DriverPath[0]) - 1);
  EFI_HANDLE                Driver = nullptr;
  EFI_STATUS                Status =
    (Path == nullptr) ? EFI_NOT_FOUND : gBS->LoadImage (FALSE, ImageHandle, Path, nullptr, 0, &Driver);
  ReportLine ("INFO driver-load %r", Status);
  Check ("driver-loaded", !EFI_ERROR (Status), "LoadImage of \\Quorlane.efi: %r", Status);

  EFI_TCG2_PROTOCOL *Tcg2 = nullptr;
  Status                  = gBS->LocateProtocol (&mTcg2Guid, nullptr, reinterpret_cast<VOID **> (&Tcg2));
  if (Check ("tcg2-protocol", !EFI_ERROR (Status), "LocateProtocol: %r (no TPM?)", Status)) {
    UINT32 Active = 0;
    Status        = Tcg2->GetActivePcrBanks (Tcg2, &Active);
    if (Check ("active-banks", !EFI_ERROR (Status) && Active != 0, "GetActivePcrBanks: %r, 0x%x", Status, Active)) {
      ReportLine ("BANKS 0x%x", Active);
      for (CONST Bank &Entry : mBanks) {
        UINT64 Problem = 0;
        UINT32 Index   = 0;
        for (; (Active & Entry.Bit) != 0 && Index < PcrCount; Index++) {
          UINT8 Digest[64];
          CHAR8 Text[2 * sizeof (Digest) + 1];
          if (!ReadPcr (Tcg2, Entry, Index, Digest, &Problem)) {
            break;
          }

          HexInto (Text, Digest, Entry.DigestSize);
          ReportLine ("PCR %a %u %a", Entry.Name, Index, Text);
        }

        if ((Active & Entry.Bit) != 0) {
          Check ("pcr-read", Index == PcrCount,
                 "%a PCR %u: 0x%lx (status, TPM response code, or 0: malformed response)", Entry.Name, Index, Problem);
        }
      }
    }

    // Last, so that nothing this application does is missing from it.
    ReportLog (Tcg2);
  }

  FinishRun ();
}
