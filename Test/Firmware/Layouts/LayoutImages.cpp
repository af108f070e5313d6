/*
 * Builds firmware layouts in memory by layering: sections go into a volume-image file, files into
 * a volume, and a volume can become a section again for one more level of nesting. Builders that
 * can fail assemble the result in a local buffer and hand it over only at the end, so a failure
 * leaves the output as it was. MakeFfs3 and ReplaceLastFile patch an image in place instead,
 * taking the volume header at the given offset as it stands, so the caller must pass a real
 * volume's offset.
 */
#include "LayoutImages.h"

#include <Lzma.h>

#include <algorithm>

namespace LayoutImages {

using FirmwareImage::AlignUp;

bool
VolumeSections (const std::vector<Bytes> &Volumes, Bytes *Sections, std::string *Error)
{
  Bytes Made;
  for (const Bytes &Volume : Volumes) {
    if (!FirmwareImage::AppendSection (Made, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Volume, Error)) {
      return false;
    }
  }

  *Sections = std::move (Made);
  return true;
}

bool
AlignedVolumeSections (const std::vector<Bytes> &Volumes, size_t At, Bytes *Sections, std::string *Error)
{
  constexpr size_t kHeader = sizeof (EFI_COMMON_SECTION_HEADER);
  Bytes            Made;
  for (const Bytes &Volume : Volumes) {
    const auto   Header    = FirmwareImage::LoadField<EFI_FIRMWARE_VOLUME_HEADER> (Volume.data ());
    // Attribute bits 16 to 20 hold the alignment as a power of two: 4 means 16 bytes, and values
    // below 3 are raised to 8.
    const size_t Alignment = std::max<size_t> (8, (size_t)1 << ((Header.Attributes >> 16) & 0x1F));
    size_t       Start     = AlignUp (At + AlignUp (Made.size (), 4), 4);
    size_t       Body      = AlignUp (Start + kHeader, Alignment);
    // The volume's first byte must be aligned, not its section header. With Start 0x60 and
    // alignment 16, Body is 0x70: a raw section of 4 + 8 bytes fills 0x60 to 0x6B, and the
    // volume's section header follows at 0x6C.
    if (Body != Start + kHeader) {
      while (Body - kHeader - Start < kHeader) {
        Body += Alignment;
      }

      if (!FirmwareImage::AppendSection (Made, EFI_SECTION_RAW, Bytes (Body - kHeader - Start - kHeader, 0), Error)) {
        return false;
      }
    }

    if (!FirmwareImage::AppendSection (Made, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Volume, Error)) {
      return false;
    }
  }

  *Sections = std::move (Made);
  return true;
}

bool
LzmaSection (const Bytes &Sections, Bytes *Section, std::string *Error, UINT8 Properties, UINT32 Dictionary)
{
  Bytes Stream;
  if (!FvInsert::LzmaEncode (Sections, Properties, Dictionary, &Stream, Error)) {
    return false;
  }

  EFI_GUID_DEFINED_SECTION Guided {};
  // The size covers the header as well as the stream, and DataOffset lets a reader find where the
  // stream begins.
  FirmwareImage::Write24 (Guided.CommonHeader.Size, (UINT32)(sizeof (Guided) + Stream.size ()));
  Guided.CommonHeader.Type     = EFI_SECTION_GUID_DEFINED;
  Guided.SectionDefinitionGuid = EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID;
  Guided.DataOffset            = sizeof (Guided);
  Guided.Attributes            = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
  Bytes Made (sizeof (Guided));
  std::memcpy (Made.data (), &Guided, sizeof (Guided));
  Made.insert (Made.end (), Stream.begin (), Stream.end ());
  *Section = std::move (Made);
  return true;
}

Bytes
LargeFile (const Bytes &File)
{
  Bytes Large (File.begin (), File.begin () + sizeof (EFI_FFS_FILE_HEADER));
  Large.resize (sizeof (EFI_FFS_FILE_HEADER2));
  // The body moves back 8 bytes to make room for the extended size.
  Large.insert (Large.end (), File.begin () + sizeof (EFI_FFS_FILE_HEADER), File.end ());
  Large[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)] |= FFS_ATTRIB_LARGE_FILE;
  FirmwareImage::Write24 (Large.data () + OFFSET_OF (EFI_FFS_FILE_HEADER, Size), 0);
  // Taken after the insertion, so it counts the wider header: a 100-byte file records 108.
  const UINT64 Size = Large.size ();
  std::memcpy (Large.data () + OFFSET_OF (EFI_FFS_FILE_HEADER2, ExtendedSize), &Size, sizeof (Size));
  // Sealed last, because the header checksum covers the attributes and sizes changed above.
  FirmwareImage::SealFile (Large.data (), sizeof (EFI_FFS_FILE_HEADER2), Large.size ());
  return Large;
}

bool
VolumeImageFile (const EFI_GUID &Name, const Bytes &Sections, bool Large, Bytes *File, std::string *Error)
{
  Bytes Made;
  if (!FirmwareImage::BuildFile (Name, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Sections, &Made, Error)) {
    return false;
  }

  *File = Large ? LargeFile (Made) : Made;
  return true;
}

void
MakeFfs3 (Bytes &Image, size_t Offset)
{
  auto Header           = FirmwareImage::LoadField<EFI_FIRMWARE_VOLUME_HEADER> (Image.data () + Offset);
  Header.FileSystemGuid = EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID;
  // The checksum field lies inside the summed range, so it must be zero while the sum is taken.
  Header.Checksum       = 0;
  std::memcpy (Image.data () + Offset, &Header, sizeof (Header));
  // Summed over the image, not the local copy, because HeaderLength also takes in block map
  // entries beyond the structure.
  const UINT16 Sum = FirmwareImage::CalculateCheckSum16 (Image.data () + Offset, Header.HeaderLength);
  std::memcpy (Image.data () + Offset + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum), &Sum, sizeof (Sum));
}

bool
Volume (const std::vector<Bytes> &Files, size_t Length, bool Ffs3, Bytes *Out, std::string *Error, UINT32 BlockSize)
{
  FirmwareImage::VolumeLayout Layout;
  Layout.BlockSize = BlockSize;
  Layout.Length    = Length;
  Bytes Made;
  if (!FirmwareImage::BuildVolume (Files, Layout, &Made, Error)) {
    return false;
  }

  if (Ffs3) {
    MakeFfs3 (Made, 0);
  }

  *Out = std::move (Made);
  return true;
}

bool
ReplaceLastFile (Bytes &Image, size_t Offset, size_t FileOffset, const Bytes &File, std::string *Error)
{
  const auto   Header = FirmwareImage::LoadField<EFI_FIRMWARE_VOLUME_HEADER> (Image.data () + Offset);
  const UINT8  Erased = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  const size_t Length = (size_t)Header.FvLength;
  if (FileOffset + File.size () > Length) {
    *Error = "a file of " + std::to_string (File.size ()) + " bytes does not fit the volume at " +
             FirmwareImage::HexText (Offset);
    return false;
  }

  UINT8 *const At = Image.data () + Offset + FileOffset;
  // Clears everything up to the volume's end, so no tail of a longer old file is left behind the
  // new one. Any file after FileOffset is lost too.
  std::memset (At, Erased, Length - FileOffset);
  std::memcpy (At, File.data (), File.size ());
  if (Erased == 0xFF) {
    // With erase polarity 1 the state bits are stored inverted: 0x07 becomes 0xF8. File must
    // therefore come with its state not yet inverted.
    At[OFFSET_OF (EFI_FFS_FILE_HEADER, State)] ^= 0xFF;
  }

  return true;
}

Bytes
BehindDescriptor (const Bytes &Bios, const Bytes &Other)
{
  // FLMAP0: component section at 0x30, region section at 0x40; FLMAP1 and
  // FLMAP2: master and strap sections after them. Region entries: base
  // (bits 14:0) and limit (bits 30:16) in 4 KiB units; 0x7FFF as base and 0
  // as limit marks one that is not there. Other goes into region 4, the
  // platform data region, whose bytes are the board's own (a management
  // engine region would be parsed as one).
  Bytes        Flash (kDescriptorRegion, 0x00);
  const size_t BiosAt   = kDescriptorRegion + Other.size ();
  const size_t BiosSize = AlignUp (Bios.size (), 0x1000);
  const UINT32 Map[]    = { 0x0FF0A55A, 0x02040003, 0x10100206, 0x00000020 };
  // The limit is the last 4 KiB block, inclusive: base 0x1000 and size 0x10000 give 0x00100001.
  const auto   Region   = [] (size_t Base, size_t Size) {
    return (UINT32)((Base >> 12) | (((Base + Size) / 0x1000 - 1) << 16));
  };
  // The position in this array is the region number: 0 descriptor, 1 BIOS, 4 platform data.
  const UINT32 Regions[] = { Region (0, kDescriptorRegion), Region (BiosAt, BiosSize), 0x00007FFF, 0x00007FFF,
                             Region (kDescriptorRegion, Other.size ()) };
  std::memcpy (Flash.data () + 0x10, Map, sizeof (Map));
  std::memcpy (Flash.data () + 0x40, Regions, sizeof (Regions));
  Flash.insert (Flash.end (), Other.begin (), Other.end ());
  Flash.insert (Flash.end (), Bios.begin (), Bios.end ());
  // Fills the BIOS region to the rounded size its entry declares.
  Flash.resize (BiosAt + BiosSize, 0xFF);
  return Flash;
}

}  // namespace LayoutImages
