// The baseline of FvInsert's bench rows: liblzma alone doing the work an
// insert or a --replace must do on the DXE stream, nothing else.
//
//   LzmaAlone extract <image.fd> <stream.lzma>   the LZMA section's data of the
//                                                image's DXE volume, as found
//                                                by FvInsert's reader (set-up,
//                                                not timed)
//   LzmaAlone code <stream.lzma>                 decode it, then encode the
//                                                result with its properties
//                                                byte and dictionary at the
//                                                strongest preset
#include <ImageLayout.h>

#include <cstdio>
#include <cstring>
#include <lzma.h>
#include <vector>

namespace {

using FirmwareImage::Bytes;

// Runs an initialised coder over the whole input in one go and leaves exactly the produced bytes
// in Out. The caller keeps the stream and must call lzma_end on it whether this succeeds or not.
// The same loop serves decoding and encoding.
bool
Run (lzma_stream *Stream, const UINT8 *Data, size_t Size, Bytes *Out)
{
  // At least 1 MiB, so the buffer is never empty and the doubling below always makes room.
  Out->assign (Size > 0x100000 ? Size : 0x100000, 0);
  Stream->next_in  = Data;
  Stream->avail_in = Size;
  for (;;) {
    if (Stream->total_out == Out->size ()) {
      Out->resize (Out->size () * 2);
    }

    // Set again on each pass because the resize may have moved the storage. For example, with
    // 0x100000 bytes out and the buffer full, it grows to 0x200000 and the coder resumes at offset
    // 0x100000.
    Stream->next_out      = Out->data () + Stream->total_out;
    Stream->avail_out     = Out->size () - Stream->total_out;
    const lzma_ret Status = lzma_code (Stream, LZMA_FINISH);
    if (Status == LZMA_STREAM_END) {
      Out->resize (Stream->total_out);
      return true;
    }

    // LZMA_OK means there is more to do. Truncated input ends here too, since liblzma reports
    // LZMA_BUF_ERROR once repeated calls make no progress.
    if (Status != LZMA_OK) {
      return false;
    }
  }
}

int
Code (const char *Path)
{
  Bytes Compressed;
  // 13 bytes is the .lzma header: one properties byte, a 4-byte dictionary size and an 8-byte
  // uncompressed size.
  if (!FirmwareImage::ReadWholeFile (Path, &Compressed) || Compressed.size () < 13) {
    std::fprintf (stderr, "LzmaAlone: cannot read %s\n", Path);
    return 1;
  }

  lzma_stream Decoder = LZMA_STREAM_INIT;
  Bytes       Decoded;
  const bool  Decodes = lzma_alone_decoder (&Decoder, UINT64_MAX) == LZMA_OK &&
                       Run (&Decoder, Compressed.data (), Compressed.size (), &Decoded);
  lzma_end (&Decoder);
  lzma_options_lzma Options;
  // The preset fills every option, so it has to come before the stream's own values are put in
  // below. It returns true on failure.
  if (!Decodes || lzma_lzma_preset (&Options, 9)) {
    std::fprintf (stderr, "LzmaAlone: %s does not decode\n", Path);
    return 1;
  }

  // The byte packs (pb * 5 + lp) * 9 + lc. For example, 0x5D is 93, which gives lc 3, lp 0 and pb
  // 2.
  const UINT8 Properties = Compressed[0];
  Options.lc             = Properties % 9;
  Options.lp             = (Properties / 9) % 5;
  Options.pb             = Properties / 45;
  std::memcpy (&Options.dict_size, &Compressed[1], sizeof (Options.dict_size));
  lzma_stream Encoder = LZMA_STREAM_INIT;
  Bytes       Encoded;
  const bool  Encodes =
    lzma_alone_encoder (&Encoder, &Options) == LZMA_OK && Run (&Encoder, Decoded.data (), Decoded.size (), &Encoded);
  lzma_end (&Encoder);
  if (!Encodes) {
    std::fprintf (stderr, "LzmaAlone: the stream does not encode\n");
    return 1;
  }

  std::printf ("%zu bytes decoded, %zu encoded\n", Decoded.size (), Encoded.size ());
  return 0;
}

int
Extract (const char *ImagePath, const char *StreamPath)
{
  Bytes                 Image;
  FvInsert::ImageLayout Layout;
  std::string           Error;
  if (!FirmwareImage::ReadWholeFile (ImagePath, &Image, &Error) || !FvInsert::ReadImage (Image, &Layout, &Error) ||
      Layout.BuffersOnPath ().empty ())
  {
    std::fprintf (stderr, "LzmaAlone: %s: %s\n", ImagePath, Error.empty () ? "no LZMA section" : Error.c_str ());
    return 1;
  }

  const FvInsert::ImageBuffer &Held   = Layout.Buffers[Layout.BuffersOnPath ().back ()];
  const FvInsert::VolumeNode  &Holder = Layout.Volumes[Held.Holder];
  const auto                  &File   = Holder.Volume.Files[Held.File];
  const size_t Start = Holder.Volume.Offset + File.Offset + Held.Lzma.SectionOffset + Held.Lzma.DataOffset;
  // The section's 24-bit size counts from the section header, so DataOffset is taken off to get
  // the data's length: a size of 0x1000 with data at 0x18 leaves 0xFE8 bytes.
  const size_t Section =
    FirmwareImage::Read24 (Image.data () + Holder.Volume.Offset + File.Offset + Held.Lzma.SectionOffset);
  const Bytes Stream (Image.begin () + (ptrdiff_t)Start,
                      Image.begin () + (ptrdiff_t)(Start + Section - Held.Lzma.DataOffset));
  return FirmwareImage::WriteFileAtomically (StreamPath, Stream, &Error)
           ? 0
           : (std::fprintf (stderr, "LzmaAlone: %s\n", Error.c_str ()), 1);
}

}  // namespace

// Exits with 0 on success, 1 when the work fails and 2 on wrong usage.
int
main (int Argc, char **Argv)
{
  if (Argc == 3 && std::strcmp (Argv[1], "code") == 0) {
    return Code (Argv[2]);
  }

  if (Argc == 4 && std::strcmp (Argv[1], "extract") == 0) {
    return Extract (Argv[2], Argv[3]);
  }

  std::fprintf (stderr, "usage: LzmaAlone extract <image.fd> <stream.lzma> | LzmaAlone code <stream.lzma>\n");
  return 2;
}
