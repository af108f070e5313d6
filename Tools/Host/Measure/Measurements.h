// The measurements a TPM-measuring firmware logs for what this tree builds,
// computed from the files alone, so that a platform owner can update the
// reference values of an attestation service before the image ships:
//   - a driver or application loaded from a disk: the Authenticode digest
//     of its PE image (EV_EFI_BOOT_SERVICES_DRIVER, PCR 2, for a driver;
//     EV_EFI_BOOT_SERVICES_APPLICATION, PCR 4, for an application);
//   - a firmware image of OVMF's layout: the DXE volume as the firmware
//     decompresses it, the EV_EFI_PLATFORM_FIRMWARE_BLOB it logs in PCR 0
//     (base, length and digest of the volume's bytes).
// Each event carries one digest per active PCR bank (SHA-1, SHA-256, SHA-384,
// SHA-512 on OVMF), each the bank's hash over the same bytes. The hashes are
// OpenSSL's (libcrypto); the DXE volume's digests are FvInsert's
// (VolumeDigest.h), which also prints the SHA-256 for every image it writes.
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
using FvInsert::BankDigest;
using FvInsert::DigestBank;
using FvInsert::DigestText;
using FvInsert::DxeVolumeBlob;
using FvInsert::DxeVolumeDigests;
using FvInsert::FirmwareBlob;
using FvInsert::FirmwareBlobDigests;
using FvInsert::kDigestBanks;
using FvInsert::kOvmfDxeVolumeBase;
using FvInsert::Sha256;
using FvInsert::Sha256Digest;

// The PE Authenticode digests of Image (signed or not: the certificate
// table, its directory entry and the checksum are left out), one per bank
// of Banks, in that order.
bool AuthenticodeDigests (const Bytes &Image, const std::vector<DigestBank> &Banks, std::vector<BankDigest> *Digests,
                          std::string *Error);

// Its SHA-256 alone.
bool AuthenticodeSha256 (const Bytes &Image, Sha256Digest *Digest, std::string *Error);

}  // namespace Measure

#endif  // MEASURE_MEASUREMENTS_H_
