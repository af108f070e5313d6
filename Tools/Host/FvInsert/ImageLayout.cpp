// The search for the DXE volume: flash volumes, their volume-image files,
// the LZMA sections in those, the volumes in the decoded streams. The image
// is untrusted input: every offset and size read from it is checked against
// the buffer it points into before it is followed.
#include "ImageLayout.h"

namespace FvInsert {

using FirmwareImage::AlignUp;
using FirmwareImage::FileContext;
using FirmwareImage::HexText;
using FirmwareImage::LoadField;
using FirmwareImage::SameGuid;

namespace {

// Volumes start on block boundaries; this is the step of the search for the
// next one between regions that are not volumes.
constexpr size_t kVolumeSearchStep = 0x1000;

bool
HoldsDxeCore (const VolumeFound &Volume)
{
  for (const FileFound &File : Volume.Files) {
    if (File.Type == EFI_FV_FILETYPE_DXE_CORE) {
      return true;
    }
  }

  return false;
}

// Looks inside one volume-image file for LZMA sections holding volumes, and
// records each volume that holds a DXE core.
bool
SearchVolumeImageFile (const Bytes &Image, const std::vector<VolumeFound> &Volumes, size_t VolumeIndex,
                       size_t FileIndex, const ReadLimits &Limits, std::vector<DxeVolumePlace> *Found,
                       std::string *Error)
{
  const VolumeFound &Volume  = Volumes[VolumeIndex];
  const FileFound   &File    = Volume.Files[FileIndex];
  const UINT8 *const Start   = Image.data () + Volume.Offset + File.Offset;
  const std::string  Context = FileContext (Volume, File, "the image");
  const auto         Visit   = [&] (const SectionFound &Section) {
    if (!IsLzmaSection (Start, Section)) {
      return true;
    }

    const std::string Where = Context + ", LZMA section at " + HexText (Section.Offset);
    DxeVolumePlace    Place {};
    Place.FlashVolume = VolumeIndex;
    Place.ImageFile   = FileIndex;
    if (!DecodeLzmaSection (Start, Section, Where, Limits, &Place.Lzma, Error) ||
        !ReadVolumeImages (Place.Lzma.Decompressed, "the volume image in " + Where, &Place.NestedVolumes, Error))
    {
      return false;
    }

    for (const VolumeFound &Candidate : Place.NestedVolumes) {
      if (HoldsDxeCore (Candidate)) {
        DxeVolumePlace Copy = Place;
        Copy.Volume         = Candidate;
        Found->push_back (std::move (Copy));
      }
    }

    return true;
  };

  return FirmwareImage::WalkSections (Start, File.HeaderSize, File.Size, Context, Visit, Error);
}

// The rewrite grows or shrinks the volume-image file in place: it must be
// the last file of its volume, hold nothing but the LZMA section and use
// the 24-bit size forms.
bool
CheckRewritable (const Bytes &Image, const std::vector<VolumeFound> &Volumes, const DxeVolumePlace &Place,
                 std::string *Error)
{
  const VolumeFound &Flash   = Volumes[Place.FlashVolume];
  const FileFound   &File    = Flash.Files[Place.ImageFile];
  const size_t       FileEnd = AlignUp (File.Offset + File.Size, FV_FILE_ALIGNMENT);
  const UINT8 *const Start   = Image.data () + Flash.Offset + File.Offset;
  const std::string  Which   = FileContext (Flash, File, "the image");
  if (FileEnd < Flash.FreeOffset) {
    *Error = "image layout not understood: files follow " + Which;
    return false;
  }

  const size_t SectionSize = FirmwareImage::Read24 (Start + Place.Lzma.SectionOffset);
  if (File.HeaderSize != sizeof (EFI_FFS_FILE_HEADER) || SectionSize == FFS_MAX_24BIT_SIZE ||
      AlignUp (Place.Lzma.SectionOffset + SectionSize, FFS_SECTION_ALIGNMENT) < File.Size)
  {
    *Error =
      "image layout not understood: " + Which + " holds more than its LZMA section, or uses the large size forms";
    return false;
  }

  return true;
}

}  // namespace

bool
IsLzmaSection (const UINT8 *File, const SectionFound &Section)
{
  if (Section.Type != EFI_SECTION_GUID_DEFINED || Section.HeaderSize != sizeof (EFI_COMMON_SECTION_HEADER) ||
      Section.Size < sizeof (EFI_GUID_DEFINED_SECTION))
  {
    return false;
  }

  const auto Guided = LoadField<EFI_GUID_DEFINED_SECTION> (File + Section.Offset);
  return SameGuid (Guided.SectionDefinitionGuid, EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID);
}

bool
DecodeLzmaSection (const UINT8 *File, const SectionFound &Section, const std::string &Where, const ReadLimits &Limits,
                   LzmaSection *Lzma, std::string *Error)
{
  const auto Guided = LoadField<EFI_GUID_DEFINED_SECTION> (File + Section.Offset);
  if (Guided.DataOffset < sizeof (EFI_GUID_DEFINED_SECTION) || Guided.DataOffset > Section.Size ||
      Section.Size - Guided.DataOffset < kLzmaHeaderSize)
  {
    *Error = Where + ": data offset " + HexText (Guided.DataOffset) + " is not valid";
    return false;
  }

  LzmaSection  Read {};
  const UINT8 *Stream = File + Section.Offset + Guided.DataOffset;
  std::string  Problem;
  if (!LzmaDecode (Stream, Section.Size - Guided.DataOffset, Limits.Decompressed, &Read.Decompressed, &Problem,
                   Limits.Dictionary))
  {
    *Error = Where + ": " + Problem;
    return false;
  }

  Read.SectionOffset  = Section.Offset;
  Read.DataOffset     = Guided.DataOffset;
  Read.Properties     = Stream[0];
  Read.DictionarySize = LoadField<UINT32> (Stream + kLzmaDictionarySizeField);
  Read.HeaderSize     = LoadField<UINT64> (Stream + kLzmaUncompressedField);
  if (Read.HeaderSize != MAX_UINT64 && Read.HeaderSize != Read.Decompressed.size ()) {
    *Error = Where + ": the stream header states " + HexText (Read.HeaderSize) + " bytes, the stream holds " +
             HexText (Read.Decompressed.size ());
    return false;
  }

  *Lzma = std::move (Read);
  return true;
}

bool
ReadVolumeImages (const Bytes &Stream, const std::string &Context, std::vector<VolumeFound> *Volumes,
                  std::string *Error)
{
  std::vector<VolumeFound> Read;
  const auto               Visit = [&] (const SectionFound &Section) {
    if (Section.Type != EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      return true;
    }

    VolumeFound Volume;
    if (!FirmwareImage::ReadVolume (Stream.data (), Section.Offset + Section.Size, Section.Offset + Section.HeaderSize,
                                                  Context, &Volume, Error))
    {
      return false;
    }

    Read.push_back (std::move (Volume));
    return true;
  };
  if (!FirmwareImage::WalkSections (Stream.data (), 0, Stream.size (), Context, Visit, Error)) {
    return false;
  }

  *Volumes = std::move (Read);
  return true;
}

bool
ReadFlashVolumes (const Bytes &Image, std::vector<VolumeFound> *Volumes, std::string *Error)
{
  std::vector<VolumeFound> Read;
  for (size_t Offset = 0; Image.size () - Offset >= sizeof (EFI_FIRMWARE_VOLUME_HEADER);) {
    if (LoadField<UINT32> (Image.data () + Offset + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Signature)) !=
        EFI_FVH_SIGNATURE)
    {
      Offset += kVolumeSearchStep;
      if (Offset > Image.size ()) {
        break;
      }

      continue;
    }

    VolumeFound Volume;
    if (!FirmwareImage::ReadVolume (Image.data (), Image.size (), Offset, "the image", &Volume, Error)) {
      return false;
    }

    Offset += Volume.Length;
    Read.push_back (std::move (Volume));
  }

  if (Read.empty ()) {
    *Error = "image layout not understood: no firmware volume in the image";
    return false;
  }

  *Volumes = std::move (Read);
  return true;
}

bool
ReadImage (const Bytes &Image, ImageLayout *Layout, std::string *Error, const ReadLimits &Limits)
{
  ImageLayout Read;
  if (!ReadFlashVolumes (Image, &Read.Volumes, Error)) {
    return false;
  }

  std::vector<DxeVolumePlace> Found;
  for (size_t VolumeIndex = 0; VolumeIndex < Read.Volumes.size (); VolumeIndex++) {
    const VolumeFound &Volume = Read.Volumes[VolumeIndex];
    for (size_t FileIndex = 0; FileIndex < Volume.Files.size (); FileIndex++) {
      if (Volume.Files[FileIndex].Type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE &&
          !SearchVolumeImageFile (Image, Read.Volumes, VolumeIndex, FileIndex, Limits, &Found, Error))
      {
        return false;
      }
    }
  }

  if (Found.empty ()) {
    *Error = "image layout not understood: no DXE volume (a volume holding the DXE core) inside an LZMA-compressed "
             "volume-image file";
    return false;
  }

  // Which one the firmware boots is not for this tool to guess.
  if (Found.size () > 1) {
    *Error = "image layout not understood: more than one DXE volume (";
    for (size_t Index = 0; Index < Found.size (); Index++) {
      const DxeVolumePlace &Place = Found[Index];
      *Error += (Index == 0 ? "" : ", ") + std::string ("at ") + HexText (Place.Volume.Offset) +
                " of the volume image in " +
                FileContext (Read.Volumes[Place.FlashVolume], Read.Volumes[Place.FlashVolume].Files[Place.ImageFile],
                             "the image");
    }

    *Error += ")";
    return false;
  }

  if (!CheckRewritable (Image, Read.Volumes, Found.front (), Error)) {
    return false;
  }

  Read.Dxe = std::move (Found.front ());
  *Layout  = std::move (Read);
  return true;
}

bool
MeasureFreeSpace (const Bytes &Image, FreeSpace *Free, std::string *Error)
{
  ImageLayout Layout;
  if (!ReadImage (Image, &Layout, Error)) {
    return false;
  }

  const VolumeFound &Flash = Layout.Volumes[Layout.Dxe.FlashVolume];
  Free->FlashVolume        = Flash.Length - Flash.FreeOffset;
  Free->DxeVolume          = Layout.Dxe.Volume.Length - Layout.Dxe.Volume.FreeOffset;
  return true;
}

}  // namespace FvInsert
