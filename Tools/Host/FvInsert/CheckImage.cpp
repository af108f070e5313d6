#include "InsertFiles.h"

namespace FvInsert {

bool
CheckInsertedImage (const Bytes &Image, const InsertedImage &Expected, std::string *Error)
{
  ImageLayout Layout;
  std::string Problem;
  if (!ReadImage (Image, &Layout, &Problem)) {
    *Error = "the image written does not read back: " + Problem;
    return false;
  }

  const LzmaSection &Lzma = Layout.Dxe.Lzma;
  if (Lzma.Decompressed != Expected.DxeStream || Lzma.HeaderSize != Expected.DxeStream.size ()) {
    *Error = "the image written does not decompress to the DXE volume made";
    return false;
  }

  for (const EFI_GUID &Name : Expected.Added) {
    size_t Listed = 0;
    for (const FileFound &File : Layout.Dxe.Volume.Files) {
      Listed += FirmwareImage::SameGuid (File.Name, Name) ? 1 : 0;
    }

    if (Listed != 1) {
      *Error = "the image written lists file " + FirmwareImage::FormatGuid (Name) + " " + std::to_string (Listed) +
               " times in its DXE volume";
      return false;
    }
  }

  return true;
}

}  // namespace FvInsert
