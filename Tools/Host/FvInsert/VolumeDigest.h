// The DXE volume as a TPM-measuring firmware measures it: OVMF's PEI phase
// decompresses the volume image and logs the DXE volume as an
// EV_EFI_PLATFORM_FIRMWARE_BLOB in PCR 0, with the SHA-256 of the volume's
// bytes. A new image's digest is the reference value an attestation service
// needs. SHA-256 is OpenSSL's (libcrypto).
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef FV_INSERT_VOLUME_DIGEST_H_
#define FV_INSERT_VOLUME_DIGEST_H_

#include <FirmwareImageLib.h>

#include <array>
#include <string>
#include <vector>

namespace FvInsert {

struct ImageLayout;

using Sha256Digest = std::array<UINT8, 32>;

// OVMF maps its decompressed DXE volume here (the firmware-volume HOB its
// PEI phase builds); the image file does not say where.
constexpr UINT64 kOvmfDxeVolumeBase = 0x900000;

// SHA-256 over Ranges of Data, in order (each within Size).
bool Sha256 (const UINT8 *Data, size_t Size, const std::vector<FirmwareImage::ByteRange> &Ranges, Sha256Digest *Digest,
             std::string *Error);

struct FirmwareBlob {
  UINT64       Base;
  UINT64       Length;
  Sha256Digest Digest;
};

// The DXE volume of a firmware image (ReadImage's target volume: in OVMF's
// layout the volume in the LZMA volume-image file of the flash volume), as
// the firmware measures it once decompressed to Base. The second form takes
// the image as already read.
bool DxeVolumeBlob (const FirmwareImage::Bytes &Image, UINT64 Base, FirmwareBlob *Blob, std::string *Error);
bool DxeVolumeBlob (const FirmwareImage::Bytes &Image, const ImageLayout &Layout, UINT64 Base, FirmwareBlob *Blob,
                    std::string *Error);

// Lower-case hex, as tpm2_eventlog and sha256sum print digests.
std::string DigestText (const Sha256Digest &Digest);

}  // namespace FvInsert

#endif  // FV_INSERT_VOLUME_DIGEST_H_
