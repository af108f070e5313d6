#include "InsertFiles.h"

namespace FvInsert {

using FirmwareImage::AlignUp;
using FirmwareImage::FormatGuid;
using FirmwareImage::HexText;
using FirmwareImage::SameGuid;

namespace {

constexpr EFI_FFS_FILE_STATE  kStateComplete =
  EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

}  // namespace

bool
PlaceFiles (const VolumeFound &DxeVolume, const std::vector<InputFile> &Files, FilePlacement *Placement,
            std::string *Error)
{
  if (Files.empty ()) {
    *Error = "no firmware file to add";
    return false;
  }

  FilePlacement  Placed;
  size_t          End = DxeVolume.FreeOffset;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    FileFound  Input;
    if (!CheckInputFile (Files[Index], &Input, Error)) {
      return false;
    }

    for (const FileFound &Present : DxeVolume.Files) {
      if (SameGuid (Present.Name, Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is already in the DXE volume";
        return false;
      }
    }

    for (size_t Earlier = 0; Earlier < Index; Earlier++) {
      if (SameGuid (Placed.Names[Earlier], Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is also given by " + Files[Earlier].Name;
        return false;
      }
    }

    Placed.Names.push_back (Input.Name);
    Placed.Offsets.push_back (AlignUp (End, FV_FILE_ALIGNMENT));
    End = Placed.Offsets.back () + Input.Size;
  }

  if (End > DxeVolume.Length) {
    *Error = "too little free space in the DXE volume: the files need " + HexText (End - DxeVolume.FreeOffset) +
             " bytes, " + HexText (DxeVolume.Length - DxeVolume.FreeOffset) + " are free";
    return false;
  }

  *Placement = std::move (Placed);
  return true;
}

bool
InsertFiles (const Bytes &Image, const std::vector<InputFile> &Files, InsertedImage *Result, std::string *Error)
{
  ImageLayout    Layout;
  FilePlacement  Placement;
  if (!ReadImage (Image, &Layout, Error) || !PlaceFiles (Layout.Dxe.Volume, Files, &Placement, Error)) {
    return false;
  }

  // Each file as given, its state byte stored for the volume's erase polarity.
  InsertedImage  Made;
  Made.Added     = Placement.Names;
  Made.DxeStream = Layout.Dxe.Lzma.Decompressed;
  UINT8 *const  Volume = Made.DxeStream.data () + Layout.Dxe.Volume.Offset;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    const size_t  Offset = Placement.Offsets[Index];
    std::memcpy (Volume + Offset, Files[Index].Data.data (), Files[Index].Data.size ());
    Volume[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = kStateComplete ^ Layout.Dxe.Volume.Erased;
  }

  if (!ResealVolumeImageFile (Image, Layout, Made.DxeStream, &Made.Image, Error) ||
      !CheckInsertedImage (Made.Image, Made, Error))
  {
    return false;
  }

  *Result = std::move (Made);
  return true;
}

}  // namespace FvInsert
