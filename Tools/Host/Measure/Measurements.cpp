/*
 * Finds the byte ranges that an image's Authenticode digest covers and hashes them once per bank
 * asked for; the SHA-256 function takes the same path with a single bank.
 */
#include "Measurements.h"

#include <algorithm>

namespace Measure {

bool
AuthenticodeDigests (const Bytes &Image, const std::vector<DigestBank> &Banks, std::vector<BankDigest> *Digests,
                     std::string *Error)
{
  std::vector<ByteRange> Ranges;
  if (!FirmwareImage::AuthenticodeRanges (Image.data (), Image.size (), &Ranges, Error)) {
    return false;
  }

  // Filled apart from *Digests, so that a bank that fails leaves the caller's vector as it was.
  std::vector<BankDigest> Found (Banks.size ());
  for (size_t Index = 0; Index < Banks.size (); Index++) {
    if (!FvInsert::Digest (Banks[Index], Image.data (), Image.size (), Ranges, &Found[Index], Error)) {
      return false;
    }
  }

  *Digests = std::move (Found);
  return true;
}

bool
AuthenticodeSha256 (const Bytes &Image, Sha256Digest *Digest, std::string *Error)
{
  std::vector<BankDigest> Found;
  if (!AuthenticodeDigests (Image, { DigestBank::Sha256 }, &Found, Error)) {
    return false;
  }

  std::copy (Found[0].begin (), Found[0].end (), Digest->begin ());
  return true;
}

}  // namespace Measure
