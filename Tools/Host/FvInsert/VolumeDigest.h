// The DXE volume as a TPM-measuring firmware measures it: OVMF's PEI phase
// decompresses the volume image and logs the DXE volume as an
// EV_EFI_PLATFORM_FIRMWARE_BLOB in PCR 0, with the digest of the volume's
// bytes in each PCR bank the TPM has active. A new image's digests are the
// reference values an attestation service needs. The hashes are OpenSSL's
// (libcrypto).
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

// The PCR banks of a TPM 2.0 that a firmware extends and logs (TCG PC Client
// Platform Firmware Profile; OVMF logs all four), in the order of the
// digests of each event in its log.
enum class DigestBank {
  Sha1,
  Sha256,
  Sha384,
  Sha512
};

inline constexpr DigestBank kDigestBanks[] = { DigestBank::Sha1, DigestBank::Sha256, DigestBank::Sha384,
                                               DigestBank::Sha512 };

// A digest of one bank: 20, 32, 48 or 64 bytes.
using BankDigest = std::vector<UINT8>;

// The bank's name as TPM 2.0 tools write it ("sha256"), and the hash's as a
// digest is labelled in text ("SHA-256").
const char *BankName (DigestBank Bank);
const char *BankHashName (DigestBank Bank);

// The bank named Name (BankName's names, any case); false for another name.
bool BankNamed (const std::string &Name, DigestBank *Bank);

// Bank's hash over Ranges of Data, in order (each within Size).
bool Digest (DigestBank Bank, const UINT8 *Data, size_t Size, const std::vector<FirmwareImage::ByteRange> &Ranges,
             BankDigest *Result, std::string *Error);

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

// The same in each of Banks: Digests holds one digest per bank, in Banks' order.
struct FirmwareBlobDigests {
  UINT64                  Base;
  UINT64                  Length;
  std::vector<BankDigest> Digests;
};

bool DxeVolumeDigests (const FirmwareImage::Bytes &Image, UINT64 Base, const std::vector<DigestBank> &Banks,
                       FirmwareBlobDigests *Blob, std::string *Error);
bool DxeVolumeDigests (const FirmwareImage::Bytes &Image, const ImageLayout &Layout, UINT64 Base,
                       const std::vector<DigestBank> &Banks, FirmwareBlobDigests *Blob, std::string *Error);

// Lower-case hex, as tpm2_eventlog and sha256sum print digests.
std::string DigestText (const Sha256Digest &Digest);
std::string DigestText (const BankDigest &Digest);

}  // namespace FvInsert

#endif  // FV_INSERT_VOLUME_DIGEST_H_
