#include "InsertFiles.h"

namespace FvInsert {

using FirmwareImage::HexText;

bool
ResealVolumeImageFile (const Bytes &Image, const ImageLayout &Layout, const Bytes &DxeStream, Bytes *NewImage,
                       std::string *Error)
{
  const LzmaSection &Lzma = Layout.Dxe.Lzma;
  Bytes              Compressed;
  if (!LzmaEncode (DxeStream, Lzma.Properties, Lzma.DictionarySize, &Compressed, Error)) {
    return false;
  }

  // The volume-image file anew: header and anything before the section as
  // they were, the section header with its new size, the new stream.
  const VolumeFound &Flash       = Layout.Volumes[Layout.Dxe.FlashVolume];
  const FileFound   &File        = Flash.Files[Layout.Dxe.ImageFile];
  const UINT8 *const Old         = Image.data () + Flash.Offset + File.Offset;
  const size_t       SectionSize = Lzma.DataOffset + Compressed.size ();
  if (SectionSize > FFS_MAX_24BIT_SIZE || Lzma.SectionOffset + SectionSize > FFS_MAX_24BIT_SIZE) {
    *Error = "the recompressed volume image of " + HexText (Compressed.size ()) + " bytes does not fit a 24-bit size";
    return false;
  }

  Bytes NewFile (Old, Old + Lzma.SectionOffset + Lzma.DataOffset);
  NewFile.insert (NewFile.end (), Compressed.begin (), Compressed.end ());
  FirmwareImage::Write24 (NewFile.data () + Lzma.SectionOffset, (UINT32)SectionSize);
  FirmwareImage::Write24 (NewFile.data () + OFFSET_OF (EFI_FFS_FILE_HEADER, Size), (UINT32)NewFile.size ());
  FirmwareImage::SealFile (NewFile.data (), File.HeaderSize, NewFile.size ());

  if (File.Offset + NewFile.size () > Flash.Length) {
    *Error = "too little free space in the volume at " + HexText (Flash.Offset) +
             ": the recompressed volume image file needs " + HexText (NewFile.size ()) + " bytes, " +
             HexText (Flash.Length - File.Offset) + " are there";
    return false;
  }

  Bytes        Made   = Image;
  UINT8 *const Target = Made.data () + Flash.Offset + File.Offset;
  std::memcpy (Target, NewFile.data (), NewFile.size ());
  std::memset (Target + NewFile.size (), Flash.Erased, Flash.Length - File.Offset - NewFile.size ());
  *NewImage = std::move (Made);
  return true;
}

}  // namespace FvInsert
