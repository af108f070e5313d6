#include "InsertFiles.h"

namespace FvInsert {

using FirmwareImage::FileContext;
using FirmwareImage::HexText;

namespace {

// The file holding an LZMA section, anew around Compressed: header and
// anything before the section's data as they were, the section's and the
// file's sizes set in the forms they had (24-bit or extended), both
// integrity bytes resealed.
bool
RebuildFile (const UINT8 *Old, const FileFound &File, const LzmaSection &Lzma, const Bytes &Compressed,
             const std::string &Which, Bytes *NewFile, std::string *Error)
{
  const UINT8 *const Section     = Old + Lzma.SectionOffset;
  const bool         LongSection = FirmwareImage::Read24 (Section) == FFS_MAX_24BIT_SIZE;
  const size_t       SectionSize = Lzma.DataOffset + Compressed.size ();
  if (!LongSection && SectionSize >= FFS_MAX_24BIT_SIZE) {
    *Error = Which + ": the recompressed LZMA section of " + HexText (SectionSize) +
             " bytes does not fit its 24-bit size field";
    return false;
  }

  Bytes Made (Old, Old + Lzma.SectionOffset + Lzma.DataOffset);
  Made.insert (Made.end (), Compressed.begin (), Compressed.end ());
  UINT8 *const NewSection = Made.data () + Lzma.SectionOffset;
  if (LongSection) {
    const UINT32 Size = (UINT32)SectionSize;
    std::memcpy (NewSection + OFFSET_OF (EFI_COMMON_SECTION_HEADER2, ExtendedSize), &Size, sizeof (Size));
  } else {
    FirmwareImage::Write24 (NewSection, (UINT32)SectionSize);
  }

  // A file keeps its header form: a 24-bit one that would need the large
  // form is refused (converting it would move every section of the file).
  const size_t HeaderSize = File.HeaderSize;
  if (HeaderSize == sizeof (EFI_FFS_FILE_HEADER) && Made.size () >= FFS_MAX_24BIT_SIZE) {
    *Error = Which + ": the rewritten file of " + HexText (Made.size ()) + " bytes does not fit its 24-bit size field";
    return false;
  }

  if (HeaderSize == sizeof (EFI_FFS_FILE_HEADER2)) {
    const UINT64 Size = Made.size ();
    FirmwareImage::Write24 (Made.data () + OFFSET_OF (EFI_FFS_FILE_HEADER, Size), 0);
    std::memcpy (Made.data () + OFFSET_OF (EFI_FFS_FILE_HEADER2, ExtendedSize), &Size, sizeof (Size));
  } else {
    FirmwareImage::Write24 (Made.data () + OFFSET_OF (EFI_FFS_FILE_HEADER, Size), (UINT32)Made.size ());
  }

  FirmwareImage::SealFile (Made.data (), HeaderSize, Made.size ());
  *NewFile = std::move (Made);
  return true;
}

}  // namespace

bool
RewriteImage (const ImageLayout &Layout, std::vector<Bytes> &Work, std::vector<Bytes> *Streams, std::string *Error)
{
  std::vector<Bytes> Decoded;
  for (size_t Index = Layout.Target; Layout.Volumes[Index].Holder != kNone; Index = Layout.Volumes[Index].Holder) {
    const VolumeNode &Node   = Layout.Volumes[Index];
    const VolumeNode &Holder = Layout.Volumes[Node.Holder];
    const FileFound  &File   = Holder.Volume.Files[Node.File];
    Bytes            &Outer  = Work[Holder.Buffer];
    UINT8 *const      Start  = Outer.data () + Holder.Volume.Offset + File.Offset;
    const std::string Which  = FileContext (Holder.Volume, File, Holder.Label);
    if (Node.Buffer == Holder.Buffer) {
      // Held as it is: only the data checksum (where the file has one) changes.
      FirmwareImage::SealFile (Start, File.HeaderSize, File.Size);
      continue;
    }

    const LzmaSection &Lzma = Layout.Buffers[Node.Buffer].Lzma;
    Bytes              Compressed;
    if (!LzmaEncode (Work[Node.Buffer], Lzma.Properties, Lzma.DictionarySize, &Compressed, Error)) {
      return false;
    }

    // The firmware's decoder takes its settings from this byte: it must be
    // the one the image had, whatever liblzma made of the options.
    if (Compressed[0] != Lzma.Properties) {
      *Error = Which + ": liblzma wrote the LZMA properties byte " + HexText (Compressed[0]) + ", the image's is " +
               HexText (Lzma.Properties);
      return false;
    }

    Bytes NewFile;
    if (!RebuildFile (Start, File, Lzma, Compressed, Which, &NewFile, Error)) {
      return false;
    }

    if (File.Offset + NewFile.size () > Holder.Volume.Length) {
      *Error = "too little free space in the volume at " + HexText (Holder.Volume.Offset) + " of " + Holder.Label +
               ": the recompressed volume image file needs " + HexText (NewFile.size ()) + " bytes, " +
               HexText (Holder.Volume.Length - File.Offset) + " are there";
      return false;
    }

    std::memcpy (Start, NewFile.data (), NewFile.size ());
    std::memset (Start + NewFile.size (), Holder.Volume.Erased, Holder.Volume.Length - File.Offset - NewFile.size ());
    Decoded.push_back (std::move (Work[Node.Buffer]));
  }

  *Streams = std::move (Decoded);
  return true;
}

}  // namespace FvInsert
