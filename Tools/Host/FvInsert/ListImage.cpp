// The listing of --list: every volume of the image and every live file in
// it, the volumes nested in volume-image files included, each read and
// checked as on insertion; as text lines and as JSON (--list --json), from
// the one walk.
#include "ImageLayout.h"

#include <Json.h>

namespace FvInsert {

using FirmwareImage::FileContext;
using FirmwareImage::HexText;

namespace {

// Flash volume, volume image, a volume image inside that: deeper nesting is
// not a layout firmware uses, and each level may expand the data again.
constexpr int kDeepestNesting = 4;

struct Lister {
  const ReadLimits          &Limits;
  std::vector<std::string>  &Lines;
  FirmwareImage::JsonWriter &Json;
  std::string               *Error;

  // Context names the buffer in messages, Label in the listing's lines.
  bool Volume (const UINT8 *Data, const VolumeFound &Volume, const std::string &Context, const std::string &Label,
               int Depth, bool Compressed);
  bool Sections (const Bytes &Stream, const std::string &Context, const std::string &Label, int Depth, bool Compressed);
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

  const FirmwareImage::FileDependency Dependency = FirmwareImage::ReadFileDependency (Volume, File);
  if (Dependency.Dispatchable) {
    Line += ", depends on " + Dependency.Words;
  }

  return Line;
}

const char *
ChecksumState (bool Holds)
{
  return Holds ? "holds" : "fails";
}

void
FileJson (FirmwareImage::JsonWriter &Json, const UINT8 *Volume, const FileFound &File)
{
  const UINT8 *const                  Start      = Volume + File.Offset;
  const FirmwareImage::FileNames      Names      = FirmwareImage::ReadFileNames (Volume, File);
  const FirmwareImage::FileDependency Dependency = FirmwareImage::ReadFileDependency (Volume, File);
  const bool                          Summed     = (File.Attributes & FFS_ATTRIB_CHECKSUM) != 0;
  Json.Member ("name", FirmwareImage::FormatGuid (File.Name))
    .Member ("type", FirmwareImage::FileTypeName (File.Type))
    .Member ("type_code", (uint64_t)File.Type)
    .Member ("offset", (uint64_t)File.Offset)
    .Member ("size", (uint64_t)File.Size)
    .Member ("header_size", (uint64_t)File.HeaderSize)
    .Member ("attributes", (uint64_t)File.Attributes)
    .Member ("header_checksum", ChecksumState (FirmwareImage::HeaderChecksumHolds (Start, File.HeaderSize)))
    .Member ("data_checksum", Summed
                                ? ChecksumState (FirmwareImage::DataChecksumHolds (Start, File.HeaderSize, File.Size))
                                : "not used");
  Names.HasUiName ? Json.Member ("ui_name", Names.UiName) : Json.Key ("ui_name").Null ();
  Names.HasVersion ? Json.Member ("version", Names.Version) : Json.Key ("version").Null ();
  Names.HasVersion ? Json.Member ("build_number", (uint64_t)Names.BuildNumber) : Json.Key ("build_number").Null ();
  Dependency.Dispatchable ? Json.Member ("dependency", Dependency.Words) : Json.Key ("dependency").Null ();
  Json.Key ("dependency_guids").BeginArray ();
  for (const EFI_GUID &Guid : Dependency.Guids) {
    Json.String (FirmwareImage::FormatGuid (Guid));
  }

  Json.EndArray ();
}

std::string
FileSystemName (const EFI_GUID &Guid)
{
  if (FirmwareImage::SameGuid (Guid, EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID)) {
    return "FFS2";
  }

  return FirmwareImage::SameGuid (Guid, EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID) ? "FFS3" : "";
}

void
VolumeJson (FirmwareImage::JsonWriter &Json, const UINT8 *Data, const VolumeFound &Volume, const std::string &Label,
            bool Compressed)
{
  const auto *Header = reinterpret_cast<const UINT8 *> (Data + Volume.Offset);
  const auto  Guid =
    FirmwareImage::LoadField<EFI_GUID> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid));
  const auto Attributes =
    FirmwareImage::LoadField<UINT32> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  const auto HeaderLength =
    FirmwareImage::LoadField<UINT16> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  const auto ExtOffset =
    FirmwareImage::LoadField<UINT16> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  Json.Member ("offset", (uint64_t)Volume.Offset)
    .Member ("in", Label)
    .Member ("compressed", Compressed)
    .Member ("length", (uint64_t)Volume.Length)
    .Member ("header_length", (uint64_t)HeaderLength)
    .Member ("header_checksum", "holds")
    .Member ("attributes", (uint64_t)Attributes)
    .Member ("erase_polarity", (uint64_t)(Volume.Erased == 0xFF ? 1 : 0));
  if (ExtOffset != 0 && (size_t)ExtOffset + sizeof (EFI_FIRMWARE_VOLUME_EXT_HEADER) <= Volume.Length) {
    Json.Member ("name", FirmwareImage::FormatGuid (FirmwareImage::LoadField<EFI_GUID> (Header + ExtOffset)));
  } else {
    Json.Key ("name").Null ();
  }

  Json.Member ("file_system", FirmwareImage::FormatGuid (Guid));
  const std::string System = FileSystemName (Guid);
  System.empty () ? Json.Key ("file_system_name").Null () : Json.Member ("file_system_name", System);
  Json.Member ("file_system_known", Volume.FileSystemKnown);
  if (Volume.FileSystemKnown) {
    Json.Member ("free_offset", (uint64_t)Volume.FreeOffset)
      .Member ("free", (uint64_t)(Volume.Length - Volume.FreeOffset));
  } else {
    Json.Key ("free_offset").Null ().Key ("free").Null ();
  }
}

bool
Lister::Volume (const UINT8 *Data, const VolumeFound &Volume, const std::string &Context, const std::string &Label,
                int Depth, bool Compressed)
{
  const size_t Count = Volume.Files.size ();
  Lines.push_back (Indent (Depth) + "volume at " + HexText (Volume.Offset) + " of " + Label + ": " +
                   std::to_string (Volume.Length) + " bytes, " +
                   (Volume.FileSystemKnown ? std::to_string (Count) + (Count == 1 ? " file" : " files") + ", " +
                                               std::to_string (Volume.Length - Volume.FreeOffset) + " bytes free"
                                           : std::string ("not a firmware file system")));
  Json.BeginObject ();
  VolumeJson (Json, Data, Volume, Label, Compressed);
  Json.Key ("files").BeginArray ();
  const UINT8 *const Base = Data + Volume.Offset;
  for (const FileFound &File : Volume.Files) {
    Lines.push_back (Indent (Depth + 1) + FileLine (Base, File));
    Json.BeginObject ();
    FileJson (Json, Base, File);
    if (File.Type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      const Bytes Body (Base + File.Offset + File.HeaderSize, Base + File.Offset + File.Size);
      Json.Key ("sections").BeginArray ();
      if (!Sections (Body, FileContext (Volume, File, Context), "file " + FirmwareImage::FormatGuid (File.Name),
                     Depth + 2, Compressed))
      {
        return false;
      }

      Json.EndArray ();
    }

    Json.EndObject ();
  }

  Json.EndArray ().EndObject ();
  return true;
}

// Sections: volume images are listed, LZMA sections decoded and their
// sections looked into in turn; the rest carries no volume.
bool
Lister::Sections (const Bytes &Stream, const std::string &Context, const std::string &Label, int Depth, bool Compressed)
{
  if (Depth > 2 * kDeepestNesting) {
    *Error = Context + ": volumes and LZMA sections nested deeper than this tool lists";
    return false;
  }

  const auto Visit = [&] (const SectionFound &Section) {
    const std::string Where = Context + ", section at " + HexText (Section.Offset);
    Json.BeginObject ()
      .Member ("offset", (uint64_t)Section.Offset)
      .Member ("size", (uint64_t)Section.Size)
      .Member ("header_size", (uint64_t)Section.HeaderSize)
      .Member ("type_code", (uint64_t)Section.Type);
    bool Listed = true;
    if (Section.Type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      VolumeFound Nested;
      Json.Member ("type", "FIRMWARE_VOLUME_IMAGE").Key ("volume");
      Listed = FirmwareImage::ReadVolume (Stream.data (), Section.Offset + Section.Size,
                                          Section.Offset + Section.HeaderSize, Where, &Nested, Error) &&
               Volume (Stream.data (), Nested, Where, Label, Depth, Compressed);
    } else if (IsLzmaSection (Stream.data (), Section)) {
      LzmaSection Lzma;
      Listed = DecodeLzmaSection (Stream.data (), Section, Where, Limits, &Lzma, Error);
      if (Listed) {
        Json.Member ("type", "GUID_DEFINED")
          .Member ("method", "LZMA")
          .Member ("data_offset", (uint64_t)Lzma.DataOffset)
          .Member ("compressed_size", (uint64_t)(Section.Size - Lzma.DataOffset))
          .Member ("decoded_size", (uint64_t)Lzma.Decompressed.size ())
          .Key ("sections")
          .BeginArray ();
        Listed =
          Sections (Lzma.Decompressed, "the LZMA data of " + Where, "the LZMA data in " + Label, Depth + 1, true);
        Json.EndArray ();
      }
    } else {
      Json.Key ("type").Null ();
    }

    Json.EndObject ();
    return Listed;
  };
  return FirmwareImage::WalkSections (Stream.data (), 0, Stream.size (), Context, Visit, Error);
}

}  // namespace

bool
ListImage (const Bytes &Image, std::vector<std::string> *Lines, std::string *Error, const ReadLimits &Limits,
           std::string *Json)
{
  std::vector<VolumeFound> Volumes;
  if (!ReadFlashVolumes (Image, &Volumes, Error)) {
    return false;
  }

  std::vector<std::string>  Listed;
  FirmwareImage::JsonWriter Writer;
  Lister                    List { Limits, Listed, Writer, Error };
  Writer.BeginArray ();
  for (const VolumeFound &Volume : Volumes) {
    if (!List.Volume (Image.data (), Volume, "the image", "the image", 0, false)) {
      return false;
    }
  }

  Writer.EndArray ();
  *Lines = std::move (Listed);
  if (Json != nullptr) {
    *Json = Writer.Text ();
    Json->pop_back ();  // a value to be put into the caller's document
  }

  return true;
}

}  // namespace FvInsert
