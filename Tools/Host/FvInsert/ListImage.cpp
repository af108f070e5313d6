// The listing of --list: every volume of the image and every live file in
// it, the volumes nested in volume-image files included, each read and
// checked as on insertion.
#include "ImageLayout.h"

namespace FvInsert {

using FirmwareImage::FileContext;
using FirmwareImage::HexText;

namespace {

// Flash volume, volume image, a volume image inside that: deeper nesting is
// not a layout firmware uses, and each level may expand the data again.
constexpr int kDeepestNesting = 4;

struct Lister {
  const ReadLimits         &Limits;
  std::vector<std::string> &Lines;
  std::string              *Error;

  // Context names the buffer in messages, Label in the listing's lines.
  bool Volume (const UINT8 *Data, const VolumeFound &Volume, const std::string &Context, const std::string &Label,
               int Depth);
  bool Sections (const Bytes &Stream, const std::string &Context, const std::string &Label, int Depth);
};

std::string
Indent (int Depth)
{
  return std::string ((size_t)Depth * 2, ' ');
}

std::string
FileLine (const UINT8 *Volume, const FileFound &File)
{
  std::string Line = FirmwareImage::FormatGuid (File.Name) + " " + FirmwareImage::FileTypeName (File.Type) + " " +
                     std::to_string (File.Size) + " bytes";
  const FirmwareImage::FileNames Names = FirmwareImage::ReadFileNames (Volume, File);
  if (Names.HasUiName) {
    Line += " \"" + Names.UiName + "\"";
  }

  if (Names.HasVersion) {
    Line += " version \"" + Names.Version + "\" build " + std::to_string (Names.BuildNumber);
  }

  return Line;
}

bool
Lister::Volume (const UINT8 *Data, const VolumeFound &Volume, const std::string &Context, const std::string &Label,
                int Depth)
{
  const size_t Count = Volume.Files.size ();
  Lines.push_back (Indent (Depth) + "volume at " + HexText (Volume.Offset) + " of " + Label + ": " +
                   std::to_string (Volume.Length) + " bytes, " +
                   (Volume.FileSystemKnown ? std::to_string (Count) + (Count == 1 ? " file" : " files") + ", " +
                                               std::to_string (Volume.Length - Volume.FreeOffset) + " bytes free"
                                           : std::string ("not a firmware file system")));
  const UINT8 *const Base = Data + Volume.Offset;
  for (const FileFound &File : Volume.Files) {
    Lines.push_back (Indent (Depth + 1) + FileLine (Base, File));
    if (File.Type != EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      continue;
    }

    const Bytes Body (Base + File.Offset + File.HeaderSize, Base + File.Offset + File.Size);
    if (!Sections (Body, FileContext (Volume, File, Context), "file " + FirmwareImage::FormatGuid (File.Name),
                   Depth + 2))
    {
      return false;
    }
  }

  return true;
}

// Sections: volume images are listed, LZMA sections decoded and their
// sections looked into in turn; the rest carries no volume.
bool
Lister::Sections (const Bytes &Stream, const std::string &Context, const std::string &Label, int Depth)
{
  if (Depth > 2 * kDeepestNesting) {
    *Error = Context + ": volumes and LZMA sections nested deeper than this tool lists";
    return false;
  }

  const auto Visit = [&] (const SectionFound &Section) {
    const std::string Where = Context + ", section at " + HexText (Section.Offset);
    if (Section.Type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      VolumeFound Nested;
      return FirmwareImage::ReadVolume (Stream.data (), Section.Offset + Section.Size,
                                        Section.Offset + Section.HeaderSize, Where, &Nested, Error) &&
             Volume (Stream.data (), Nested, Where, Label, Depth);
    }

    if (!IsLzmaSection (Stream.data (), Section)) {
      return true;
    }

    LzmaSection Lzma;
    return DecodeLzmaSection (Stream.data (), Section, Where, Limits, &Lzma, Error) &&
           Sections (Lzma.Decompressed, "the LZMA data of " + Where, "the LZMA data in " + Label, Depth + 1);
  };
  return FirmwareImage::WalkSections (Stream.data (), 0, Stream.size (), Context, Visit, Error);
}

}  // namespace

bool
ListImage (const Bytes &Image, std::vector<std::string> *Lines, std::string *Error, const ReadLimits &Limits)
{
  std::vector<VolumeFound> Volumes;
  if (!ReadFlashVolumes (Image, &Volumes, Error)) {
    return false;
  }

  std::vector<std::string> Listed;
  Lister                   List { Limits, Listed, Error };
  for (const VolumeFound &Volume : Volumes) {
    if (!List.Volume (Image.data (), Volume, "the image", "the image", 0)) {
      return false;
    }
  }

  *Lines = std::move (Listed);
  return true;
}

}  // namespace FvInsert
