/*
 * Reads a finished image back and compares it with what the insertion meant to produce. ReadImage
 * parses the bytes afresh, then the LZMA streams along the path, the target volume and the added
 * file names are compared in turn. A mismatch leaves ReadBack untouched.
 */
#include "InsertFiles.h"

#include <algorithm>

namespace FvInsert {

bool
CheckInsertedImage (const Bytes &Image, const InsertedImage &Expected, std::string *Error, ImageLayout *ReadBack)
{
  ImageLayout Layout;
  std::string Problem;
  if (!ReadImage (Image, &Layout, &Problem, {}, Expected.Choice)) {
    *Error = "the image written does not read back: " + Problem;
    return false;
  }

  // Each LZMA section on the way, innermost first, decodes to what was made
  // and its header states the real size (SEC's decoder needs it).
  const std::vector<size_t> Path = Layout.BuffersOnPath ();
  // Equal counts come first, since the loop indexes Expected.Streams by the path's position.
  bool                      Same = Path.size () == Expected.Streams.size ();
  for (size_t Index = 0; Same && Index < Path.size (); Index++) {
    const LzmaSection &Lzma = Layout.Buffers[Path[Index]].Lzma;
    Same = Lzma.Decompressed == Expected.Streams[Index] && Lzma.HeaderSize == Expected.Streams[Index].size ();
  }

  const VolumeFound &Volume = Layout.TargetVolume ();
  const Bytes       &Buffer = Layout.TargetBuffer (Image);
  // An empty Expected.Volume skips this comparison.
  if (Same && !Expected.Volume.empty ()) {
    Same = Volume.Length == Expected.Volume.size () &&
           std::equal (Expected.Volume.begin (), Expected.Volume.end (), Buffer.begin () + (ptrdiff_t)Volume.Offset);
  }

  if (!Same) {
    *Error = "the image written does not decompress to the DXE volume made";
    return false;
  }

  for (const EFI_GUID &Name : Expected.Added) {
    size_t Listed = 0;
    for (const FileFound &File : Volume.Files) {
      Listed += FirmwareImage::SameGuid (File.Name, Name) ? 1 : 0;
    }

    // Zero means the file was lost, two or more that its name is duplicated.
    if (Listed != 1) {
      *Error = "the image written lists file " + FirmwareImage::FormatGuid (Name) + " " + std::to_string (Listed) +
               " times in its DXE volume";
      return false;
    }
  }

  // Moved last, because Volume refers into Layout.
  if (ReadBack != nullptr) {
    *ReadBack = std::move (Layout);
  }

  return true;
}

}  // namespace FvInsert
