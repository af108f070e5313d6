// The measurements a TPM-measuring firmware logs for what this tree builds,
// computed from the files alone, so that a platform owner can update the
// reference values of an attestation service before the image ships:
//   - a driver or application loaded from a disk: the SHA-256 Authenticode
//     digest of its PE image (EV_EFI_BOOT_SERVICES_DRIVER, PCR 2, for a
//     driver; EV_EFI_BOOT_SERVICES_APPLICATION, PCR 4, for an application);
//   - a firmware image of OVMF's layout: the DXE volume as the firmware
//     decompresses it, the EV_EFI_PLATFORM_FIRMWARE_BLOB it logs in PCR 0
//     (base, length and SHA-256 of the volume's bytes).
// SHA-256 is OpenSSL's (libcrypto).
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef MEASURE_MEASUREMENTS_H_
#define MEASURE_MEASUREMENTS_H_

#include <FirmwareImageLib.h>

#include <array>
#include <string>
#include <vector>

namespace Measure {

using FirmwareImage::ByteRange;
using FirmwareImage::Bytes;
using Sha256Digest = std::array<UINT8, 32>;

// OVMF maps its decompressed DXE volume here (the firmware-volume HOB its
// PEI phase builds); the image file does not say where.
constexpr UINT64  kOvmfDxeVolumeBase = 0x900000;

// SHA-256 over Ranges of Data, in order (each within Size).
bool Sha256 (const UINT8 *Data, size_t Size, const std::vector<ByteRange> &Ranges, Sha256Digest *Digest,
             std::string *Error);

// The PE Authenticode SHA-256 of Image (signed or not: the certificate
// table, its directory entry and the checksum are left out).
bool AuthenticodeSha256 (const Bytes &Image, Sha256Digest *Digest, std::string *Error);

struct FirmwareBlob {
  UINT64          Base;
  UINT64          Length;
  Sha256Digest    Digest;
};

// The DXE volume of a firmware image (FvInsert's reading of OVMF's layout:
// flash volume, LZMA volume-image file, DXE volume), as the firmware
// measures it once decompressed to Base.
bool DxeVolumeBlob (const Bytes &Image, UINT64 Base, FirmwareBlob *Blob, std::string *Error);

// Lower-case hex, as tpm2_eventlog and sha256sum print digests.
std::string DigestText (const Sha256Digest &Digest);

}  // namespace Measure

#endif  // MEASURE_MEASUREMENTS_H_
