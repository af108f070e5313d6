/*
 * Hashes byte ranges of a buffer through OpenSSL's EVP calls and applies that to the target volume
 * of a firmware image. Digest does the hashing for the other functions: Sha256 and
 * DxeVolumeDigests call it, and DxeVolumeBlob reaches it by asking DxeVolumeDigests for SHA-256
 * alone. The forms without a layout first run ReadImage to fill one, then hand it to the form that
 * takes it. Results are built in locals and reach the caller's output once the last check has
 * passed.
 */
#include "VolumeDigest.h"

#include "ImageLayout.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace FvInsert {

using FirmwareImage::ByteRange;

namespace {

// The switch has no default, so nullptr is left for a value outside the enumerators.
const EVP_MD *
BankHash (DigestBank Bank)
{
  switch (Bank) {
    case DigestBank::Sha1:
      return EVP_sha1 ();
    case DigestBank::Sha256:
      return EVP_sha256 ();
    case DigestBank::Sha384:
      return EVP_sha384 ();
    case DigestBank::Sha512:
      return EVP_sha512 ();
  }

  return nullptr;
}

// Two digits per byte, high half first: 0xA5 becomes "a5". FirmwareImage::HexText, used for the
// offset in Digest's message, is a separate function.
std::string
HexText (const UINT8 *Data, size_t Size)
{
  static constexpr char kHex[] = "0123456789abcdef";
  std::string           Text;
  for (size_t Index = 0; Index < Size; Index++) {
    Text += kHex[Data[Index] >> 4];
    Text += kHex[Data[Index] & 0xF];
  }

  return Text;
}

}  // namespace

const char *
BankName (DigestBank Bank)
{
  switch (Bank) {
    case DigestBank::Sha1:
      return "sha1";
    case DigestBank::Sha256:
      return "sha256";
    case DigestBank::Sha384:
      return "sha384";
    case DigestBank::Sha512:
      return "sha512";
  }

  return "?";
}

const char *
BankHashName (DigestBank Bank)
{
  switch (Bank) {
    case DigestBank::Sha1:
      return "SHA-1";
    case DigestBank::Sha256:
      return "SHA-256";
    case DigestBank::Sha384:
      return "SHA-384";
    case DigestBank::Sha512:
      return "SHA-512";
  }

  return "?";
}

// Names match whole, apart from case: "SHA256" finds Sha256, "SHA-256" finds nothing, and *Bank is
// then left as it was.
bool
BankNamed (const std::string &Name, DigestBank *Bank)
{
  std::string Lower = Name;
  for (char &Char : Lower) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    Char = (char)std::tolower ((unsigned char)Char);
  }

  for (const DigestBank Candidate : kDigestBanks) {
    if (Lower == BankName (Candidate)) {
      *Bank = Candidate;
      return true;
    }
  }

  return false;
}

bool
Digest (DigestBank Bank, const UINT8 *Data, size_t Size, const std::vector<ByteRange> &Ranges, BankDigest *Result,
        std::string *Error)
{
  for (const ByteRange &Range : Ranges) {
    // Compared by subtraction, as Offset + Size could wrap. With 100 bytes of data, offset 90 and
    // size 20 fail because 20 > 10, while an empty range at 100 passes.
    if ((Range.Offset > Size) || (Range.Size > Size - Range.Offset)) {
      *Error = "range at " + FirmwareImage::HexText (Range.Offset) + " is beyond the data's end";
      return false;
    }
  }

  const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> Context (EVP_MD_CTX_new (), EVP_MD_CTX_free);
  // Done carries the first failure onward, a null context included: later updates and the final
  // call are then skipped.
  bool Done = Context && EVP_DigestInit_ex (Context.get (), BankHash (Bank), nullptr) == 1;
  for (size_t Index = 0; Done && Index < Ranges.size (); Index++) {
    Done = EVP_DigestUpdate (Context.get (), Data + Ranges[Index].Offset, Ranges[Index].Size) == 1;
  }

  // Sized for the largest digest because the final call writes before its length is known; the
  // resize below cuts it to the bank's size.
  BankDigest   Found (EVP_MAX_MD_SIZE);
  unsigned int Length = 0;
  if (!Done || (EVP_DigestFinal_ex (Context.get (), Found.data (), &Length) != 1) ||
      (Length != (unsigned)EVP_MD_get_size (BankHash (Bank))))
  {
    *Error = std::string ("libcrypto's ") + BankHashName (Bank) + " failed";
    return false;
  }

  Found.resize (Length);
  *Result = std::move (Found);
  return true;
}

bool
Sha256 (const UINT8 *Data, size_t Size, const std::vector<ByteRange> &Ranges, Sha256Digest *Digest, std::string *Error)
{
  BankDigest Found;
  // Qualified because the parameter Digest hides the function of that name.
  if (!FvInsert::Digest (DigestBank::Sha256, Data, Size, Ranges, &Found, Error)) {
    return false;
  }

  // Fits the 32-byte array: FvInsert::Digest has already checked the length against the hash's own
  // size.
  std::copy (Found.begin (), Found.end (), Digest->begin ());
  return true;
}

bool
DxeVolumeDigests (const Bytes &Image, UINT64 Base, const std::vector<DigestBank> &Banks, FirmwareBlobDigests *Blob,
                  std::string *Error)
{
  ImageLayout Layout;
  return ReadImage (Image, &Layout, Error) && DxeVolumeDigests (Image, Layout, Base, Banks, Blob, Error);
}

bool
DxeVolumeDigests (const Bytes &Image, const ImageLayout &Layout, UINT64 Base, const std::vector<DigestBank> &Banks,
                  FirmwareBlobDigests *Blob, std::string *Error)
{
  // Volume.Offset counts within the target buffer, so the range must be hashed over Stream, not
  // over Image.
  const Bytes                      &Stream = Layout.TargetBuffer (Image);
  const FirmwareImage::VolumeFound &Volume = Layout.TargetVolume ();
  // Base is only passed through to the result; it does not affect the digests.
  FirmwareBlobDigests               Found { Base, Volume.Length, {} };
  for (const DigestBank Bank : Banks) {
    // One slot per entry of Banks, in its order: a bank listed twice gets two digests, and an
    // empty list succeeds with none.
    Found.Digests.emplace_back ();
    if (!Digest (Bank, Stream.data (), Stream.size (), { { Volume.Offset, Volume.Length } }, &Found.Digests.back (),
                 Error))
    {
      return false;
    }
  }

  *Blob = std::move (Found);
  return true;
}

bool
DxeVolumeBlob (const Bytes &Image, UINT64 Base, FirmwareBlob *Blob, std::string *Error)
{
  ImageLayout Layout;
  return ReadImage (Image, &Layout, Error) && DxeVolumeBlob (Image, Layout, Base, Blob, Error);
}

bool
DxeVolumeBlob (const Bytes &Image, const ImageLayout &Layout, UINT64 Base, FirmwareBlob *Blob, std::string *Error)
{
  FirmwareBlobDigests Found;
  if (!DxeVolumeDigests (Image, Layout, Base, { DigestBank::Sha256 }, &Found, Error)) {
    return false;
  }

  FirmwareBlob Result { Found.Base, Found.Length, {} };
  // Index 0 exists because exactly one bank was asked for.
  std::copy (Found.Digests[0].begin (), Found.Digests[0].end (), Result.Digest.begin ());
  *Blob = Result;
  return true;
}

std::string
DigestText (const Sha256Digest &Digest)
{
  return HexText (Digest.data (), Digest.size ());
}

std::string
DigestText (const BankDigest &Digest)
{
  return HexText (Digest.data (), Digest.size ());
}

}  // namespace FvInsert
