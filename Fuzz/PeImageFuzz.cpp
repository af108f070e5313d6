// The tools' PE reader (FirmwareImageLib's ReadPeHeaders and
// AuthenticodeRanges) over any bytes handed over as a driver image: what
// FfsBuild packs and Measure digests.
//
// Properties:
//   - nothing read crashes or reads outside the input (the input is copied
//     into a buffer of exactly its size, so the sanitizer sees any overrun);
//   - headers that read lie inside the file: SizeOfHeaders, and each
//     section's raw data;
//   - Authenticode ranges, where they read, lie inside the file and start
//     with the headers up to the checksum field;
//   - the ranges read only where the headers read, and a refusal always
//     says why.
//
// Input layout: the whole input is the image file. Seeds are real images
// (Fuzz/corpus/PeImageFuzz: the driver, the Shell tool and the test
// provider as the build links them).
#include <FirmwareImageLib.h>

#include "FuzzInput.h"


extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  const std::vector<UINT8> Image (Data, Data + Size);
  const UINT8             *Bytes = Image.data ();

  FirmwareImage::PeHeaders Headers;
  std::string              Error;
  const bool               Read = FirmwareImage::ReadPeHeaders (Bytes, Size, &Headers, &Error);
  FUZZ_CHECK (Read || !Error.empty (), "a refusal without a reason");
  if (Read) {
    FUZZ_CHECK (Headers.HeadersSize <= Size, "SizeOfHeaders 0x%zx beyond the file (0x%zx)", Headers.HeadersSize, Size);
    FUZZ_CHECK (Headers.Magic == FirmwareImage::kPe32Magic || Headers.Magic == FirmwareImage::kPe32PlusMagic,
                "magic 0x%x", Headers.Magic);
    for (const FirmwareImage::PeSection &Section : Headers.Sections) {
      FUZZ_CHECK (Section.RawSize == 0 || (size_t)Section.RawOffset + Section.RawSize <= Size,
                  "section data at 0x%x (0x%x bytes) beyond the file", Section.RawOffset, Section.RawSize);
      FUZZ_CHECK (Section.Name.size () <= 8, "section name of %zu characters", Section.Name.size ());
    }
  }

  std::vector<FirmwareImage::ByteRange> Ranges;
  Error.clear ();
  const bool Hashed = FirmwareImage::AuthenticodeRanges (Bytes, Size, &Ranges, &Error);
  FUZZ_CHECK (!Hashed || Read, "Authenticode ranges of headers that do not read");
  FUZZ_CHECK (Hashed || !Error.empty (), "a refusal without a reason");
  if (!Hashed) {
    return 0;
  }

  for (const FirmwareImage::ByteRange &Range : Ranges) {
    FUZZ_CHECK (Range.Offset <= Size && Range.Size <= Size - Range.Offset, "range 0x%zx+0x%zx beyond the file (0x%zx)",
                Range.Offset, Range.Size, Size);
  }

  // The headers are hashed first, up to SizeOfHeaders, around the checksum.
  FUZZ_CHECK (Ranges.size () >= 2 && Ranges[0].Offset == 0 && Ranges[0].Size == Headers.OptionalHeader + 64,
              "the first range is not the headers up to the checksum");
  return 0;
}
