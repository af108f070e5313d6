#include "Measurements.h"

namespace Measure {

bool
AuthenticodeSha256 (const Bytes &Image, Sha256Digest *Digest, std::string *Error)
{
  std::vector<ByteRange> Ranges;
  return FirmwareImage::AuthenticodeRanges (Image.data (), Image.size (), &Ranges, Error) &&
         Sha256 (Image.data (), Image.size (), Ranges, Digest, Error);
}

}  // namespace Measure
