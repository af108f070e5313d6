#include "VolumeDigest.h"

#include "ImageLayout.h"

#include <openssl/evp.h>

#include <memory>

namespace FvInsert {

using FirmwareImage::ByteRange;

bool
Sha256 (const UINT8 *Data, size_t Size, const std::vector<ByteRange> &Ranges, Sha256Digest *Digest, std::string *Error)
{
  for (const ByteRange &Range : Ranges) {
    if ((Range.Offset > Size) || (Range.Size > Size - Range.Offset)) {
      *Error = "range at " + FirmwareImage::HexText (Range.Offset) + " is beyond the data's end";
      return false;
    }
  }

  const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> Context (EVP_MD_CTX_new (), EVP_MD_CTX_free);
  bool Done = Context && EVP_DigestInit_ex (Context.get (), EVP_sha256 (), nullptr) == 1;
  for (size_t Index = 0; Done && Index < Ranges.size (); Index++) {
    Done = EVP_DigestUpdate (Context.get (), Data + Ranges[Index].Offset, Ranges[Index].Size) == 1;
  }

  Sha256Digest Result {};
  unsigned int Length = 0;
  if (!Done || (EVP_DigestFinal_ex (Context.get (), Result.data (), &Length) != 1) || (Length != Result.size ())) {
    *Error = "libcrypto's SHA-256 failed";
    return false;
  }

  *Digest = Result;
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
  const Bytes                      &Stream = Layout.TargetBuffer (Image);
  const FirmwareImage::VolumeFound &Volume = Layout.TargetVolume ();
  FirmwareBlob                      Found { Base, Volume.Length, {} };
  if (!Sha256 (Stream.data (), Stream.size (), { { Volume.Offset, Volume.Length } }, &Found.Digest, Error)) {
    return false;
  }

  *Blob = Found;
  return true;
}

std::string
DigestText (const Sha256Digest &Digest)
{
  static constexpr char kHex[] = "0123456789abcdef";
  std::string           Text;
  for (const UINT8 Byte : Digest) {
    Text += kHex[Byte >> 4];
    Text += kHex[Byte & 0xF];
  }

  return Text;
}

}  // namespace FvInsert
