// The listing of --list: every volume of the image and every live file in
// it, the volumes nested in volume-image files included, from the one
// reading of the image that an insertion makes too.
#include "ImageLayout.h"

namespace FvInsert {

using FirmwareImage::HexText;

namespace {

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

struct Lister {
  const Bytes              &Image;
  const ImageLayout        &Layout;
  std::vector<std::string> &Lines;

  void Volume (size_t Index)
  {
    const VolumeNode  &Node   = Layout.Volumes[Index];
    const VolumeFound &Found  = Node.Volume;
    const size_t       Count  = Found.Files.size ();
    const Bytes       &Buffer = Node.Buffer == 0 ? Image : Layout.Buffers[Node.Buffer].Lzma.Decompressed;
    Lines.push_back (Indent (Node.Depth) + "volume at " + HexText (Found.Offset) + " of " + Node.Label + ": " +
                     std::to_string (Found.Length) + " bytes, " +
                     (Found.FileSystemKnown ? std::to_string (Count) + (Count == 1 ? " file" : " files") + ", " +
                                                std::to_string (Found.Length - Found.FreeOffset) + " bytes free"
                                            : std::string ("not a firmware file system")));
    for (size_t File = 0; File < Count; File++) {
      Lines.push_back (Indent (Node.Depth + 1) + FileLine (Buffer.data () + Found.Offset, Found.Files[File]));
      // The volumes this file holds follow it (found right after their holder).
      for (size_t Nested = Index + 1; Nested < Layout.Volumes.size (); Nested++) {
        if (Layout.Volumes[Nested].Holder == Index && Layout.Volumes[Nested].File == File) {
          Volume (Nested);
        }
      }
    }
  }
};

}  // namespace

std::vector<std::string>
ListImage (const Bytes &Image, const ImageLayout &Layout)
{
  std::vector<std::string> Lines;
  Lister                   List { Image, Layout, Lines };
  if (Layout.Region.Descriptor) {
    Lines.push_back ("flash descriptor: BIOS region at " + HexText (Layout.Region.Offset) + ", " +
                     std::to_string (Layout.Region.Size) + " bytes (the other regions are kept as they are)");
  }

  for (size_t Index = 0; Index < Layout.Volumes.size (); Index++) {
    if (Layout.Volumes[Index].Holder == kNone) {
      List.Volume (Index);
    }
  }

  return Lines;
}

bool
ListImage (const Bytes &Image, std::vector<std::string> *Lines, std::string *Error, const ReadLimits &Limits)
{
  ImageLayout Layout;
  if (!MapImage (Image, &Layout, Error, Limits)) {
    return false;
  }

  *Lines = ListImage (Image, Layout);
  return true;
}

}  // namespace FvInsert
