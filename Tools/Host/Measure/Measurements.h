// The measurements a TPM-measuring firmware logs for what this tree builds,
// computed from the files alone, so that a platform owner can update the
// reference values of an attestation service before the image ships:
//   - a driver or application loaded from a disk: the SHA-256 Authenticode
//     digest of its PE image (EV_EFI_BOOT_SERVICES_DRIVER, PCR 2, for a
//     driver; EV_EFI_BOOT_SERVICES_APPLICATION, PCR 4, for an application);
//   - a firmware image of OVMF's layout: the DXE volume as the firmware
//     decompresses it, the EV_EFI_PLATFORM_FIRMWARE_BLOB it logs in PCR 0
//     (base, length and SHA-256 of the volume's bytes).
// SHA-256 is OpenSSL's (libcrypto); the DXE volume's digest is FvInsert's
// (VolumeDigest.h), which also prints it for every image it writes.
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef MEASURE_MEASUREMENTS_H_
#define MEASURE_MEASUREMENTS_H_

#include "VolumeDigest.h"

#include <string>

namespace Measure {

using FirmwareImage::ByteRange;
using FirmwareImage::Bytes;
using FvInsert::DigestText;
using FvInsert::DxeVolumeBlob;
using FvInsert::FirmwareBlob;
using FvInsert::kOvmfDxeVolumeBase;
using FvInsert::Sha256;
using FvInsert::Sha256Digest;

// The PE Authenticode SHA-256 of Image (signed or not: the certificate
// table, its directory entry and the checksum are left out).
bool AuthenticodeSha256 (const Bytes &Image, Sha256Digest *Digest, std::string *Error);

}  // namespace Measure

#endif  // MEASURE_MEASUREMENTS_H_
