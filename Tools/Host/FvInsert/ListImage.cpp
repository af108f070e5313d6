// The listing of --list: every volume of the image and every live file in
// it, the volumes nested in volume-image files included, from the one
// reading of the image that an insertion makes too; as text lines, and as
// JSON (--list --json) from the same walk.
#include "ImageLayout.h"

#include <Json.h>

namespace FvInsert {

using FirmwareImage::HexText;

namespace {

// Two spaces a level: a volume at depth 1 is indented by 2, and its files, listed at depth 2, by
// 4.
std::string
Indent (int Depth)
{
  return std::string ((size_t)Depth * 2, ' ');
}

// Volume is the start of the volume, not of the buffer holding it, since File.Offset counts from
// there. The name, the version with its build number, and the dependency are each left out where
// the file has none.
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

// A word rather than a JSON boolean, because data_checksum has a third value, "not used".
const char *
ChecksumState (bool Holds)
{
  return Holds ? "holds" : "fails";
}

// Writes its members into an object the caller has opened and leaves it open: Lister::Volume adds
// the LZMA sections and nested volumes of a volume-image file before closing it. Volume is the
// start of the volume, as for FileLine.
void
FileJson (FirmwareImage::JsonWriter &Json, const UINT8 *Volume, const FileFound &File)
{
  const UINT8 *const                  Start      = Volume + File.Offset;
  const FirmwareImage::FileNames      Names      = FirmwareImage::ReadFileNames (Volume, File);
  const FirmwareImage::FileDependency Dependency = FirmwareImage::ReadFileDependency (Volume, File);
  // Without this attribute the file carries no sum over its data, so no test is made and "not
  // used" is reported instead of a failure.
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
  // A missing value is written as null and its key kept, so a reader of the JSON finds the same
  // keys for each file. The build number depends on HasVersion, as it comes with the version.
  Names.HasUiName ? Json.Member ("ui_name", Names.UiName) : Json.Key ("ui_name").Null ();
  Names.HasVersion ? Json.Member ("version", Names.Version) : Json.Key ("version").Null ();
  Names.HasVersion ? Json.Member ("build_number", (uint64_t)Names.BuildNumber) : Json.Key ("build_number").Null ();
  Dependency.Dispatchable ? Json.Member ("dependency", Dependency.Words) : Json.Key ("dependency").Null ();
  // Written for files without a dependency too; the array is then simply empty if no GUIDs were
  // found.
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

// Data is the start of the buffer here, unlike in FileJson, and Volume.Offset is added to reach
// the header. The file system GUID, attributes and header length are taken from the header bytes,
// the rest from the layout. As with FileJson, the caller opens and closes the object.
void
VolumeJson (FirmwareImage::JsonWriter &Json, const UINT8 *Data, const VolumeNode &Node)
{
  const VolumeFound &Volume = Node.Volume;
  const UINT8       *Header = Data + Volume.Offset;
  const auto         Guid =
    FirmwareImage::LoadField<EFI_GUID> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid));
  const auto Attributes =
    FirmwareImage::LoadField<UINT32> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  const auto HeaderLength =
    FirmwareImage::LoadField<UINT16> (Header + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // Buffer 0 is the image itself and the others are decoded LZMA data, so a nonzero index means
  // compressed. Erase polarity is 1 where erased bytes read 0xFF, otherwise 0.
  Json.Member ("offset", (uint64_t)Volume.Offset)
    .Member ("in", Node.Label)
    .Member ("compressed", Node.Buffer != 0)
    .Member ("length", (uint64_t)Volume.Length)
    .Member ("header_length", (uint64_t)HeaderLength)
    .Member ("header_checksum", "holds")
    .Member ("attributes", (uint64_t)Attributes)
    .Member ("erase_polarity", (uint64_t)(Volume.Erased == 0xFF ? 1 : 0));
  Volume.HasName ? Json.Member ("name", FirmwareImage::FormatGuid (Volume.Name)) : Json.Key ("name").Null ();
  Json.Member ("file_system", FirmwareImage::FormatGuid (Guid));
  const std::string System = FileSystemName (Guid);
  System.empty () ? Json.Key ("file_system_name").Null () : Json.Member ("file_system_name", System);
  Json.Member ("file_system_known", Volume.FileSystemKnown);
  // Free space is counted from the end of the last file, so it means something only where the
  // files could be read; otherwise both keys are null.
  if (Volume.FileSystemKnown) {
    Json.Member ("free_offset", (uint64_t)Volume.FreeOffset)
      .Member ("free", (uint64_t)(Volume.Length - Volume.FreeOffset));
  } else {
    Json.Key ("free_offset").Null ().Key ("free").Null ();
  }
}

// Writes a volume, its files and the volumes nested in them to Lines and Json in the same step,
// which keeps the two forms in the same order. It holds references only, so it must not outlive
// what Walk gives it.
struct Lister {
  const Bytes               &Image;
  const ImageLayout         &Layout;
  std::vector<std::string>  &Lines;
  FirmwareImage::JsonWriter &Json;

  // The image is not looked up in the layout, so it is passed beside it. The layout must still own
  // its decoded data: one whose buffers were moved out, as InsertFiles does with its own, cannot
  // be listed.
  const Bytes &BufferOf (size_t Buffer) const { return Buffer == 0 ? Image : Layout.Buffers[Buffer].Lzma.Decompressed; }

  // The LZMA sections of a volume-image file: where, how large, and what
  // they decode to.
  void LzmaJson (size_t Index, size_t File)
  {
    const VolumeNode  &Node      = Layout.Volumes[Index];
    const UINT8 *const FileStart = BufferOf (Node.Buffer).data () + Node.Volume.Offset + Node.Volume.Files[File].Offset;
    Json.Key ("lzma_sections").BeginArray ();
    for (const ImageBuffer &Buffer : Layout.Buffers) {
      // File numbers start again in each volume, so the holder's index has to match as well.
      if (Buffer.Holder != Index || Buffer.File != File) {
        continue;
      }

      // The section's own header, already checked when it was decoded.
      const UINT8 *const Section = FileStart + Buffer.Lzma.SectionOffset;
      // A 24-bit size of all ones says that the real size is in the 32-bit field right after the
      // common header.
      size_t             Size    = FirmwareImage::Read24 (Section);
      if (Size == FFS_MAX_24BIT_SIZE) {
        Size = FirmwareImage::LoadField<UINT32> (Section + sizeof (EFI_COMMON_SECTION_HEADER));
      }

      // The data offset counts from the section's start, so a section of 0x1018 bytes with its
      // data at 0x18 has a compressed size of 0x1000, the LZMA stream's own header included.
      Json.BeginObject ()
        .Member ("offset", (uint64_t)Buffer.Lzma.SectionOffset)
        .Member ("size", (uint64_t)Size)
        .Member ("data_offset", (uint64_t)Buffer.Lzma.DataOffset)
        .Member ("compressed_size", (uint64_t)(Size - Buffer.Lzma.DataOffset))
        .Member ("decoded_size", (uint64_t)Buffer.Lzma.Decompressed.size ())
        .EndObject ();
    }

    Json.EndArray ();
  }

  // Calls itself for nested volumes, and each call writes one complete JSON object, so an array
  // must be open when it is called.
  void Volume (size_t Index)
  {
    const VolumeNode  &Node   = Layout.Volumes[Index];
    const VolumeFound &Found  = Node.Volume;
    const size_t       Count  = Found.Files.size ();
    const Bytes       &Buffer = BufferOf (Node.Buffer);
    Lines.push_back (Indent (Node.Depth) + "volume at " + HexText (Found.Offset) + " of " + Node.Label + ": " +
                     std::to_string (Found.Length) + " bytes, " +
                     (Found.FileSystemKnown ? std::to_string (Count) + (Count == 1 ? " file" : " files") + ", " +
                                                std::to_string (Found.Length - Found.FreeOffset) + " bytes free"
                                            : std::string ("not a firmware file system")));
    Json.BeginObject ();
    VolumeJson (Json, Buffer.data (), Node);
    Json.Key ("files").BeginArray ();
    for (size_t File = 0; File < Count; File++) {
      Lines.push_back (Indent (Node.Depth + 1) + FileLine (Buffer.data () + Found.Offset, Found.Files[File]));
      Json.BeginObject ();
      FileJson (Json, Buffer.data () + Found.Offset, Found.Files[File]);
      // Just these files get the two arrays, even when they are empty. Nested volumes must hang on
      // files of this type, since for others no array is open to take them.
      if (Found.Files[File].Type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
        LzmaJson (Index, File);
        Json.Key ("volumes").BeginArray ();
      }

      // The volumes this file holds follow it (found right after their holder).
      for (size_t Nested = Index + 1; Nested < Layout.Volumes.size (); Nested++) {
        if (Layout.Volumes[Nested].Holder == Index && Layout.Volumes[Nested].File == File) {
          Volume (Nested);
        }
      }

      // The same test as the one that opened the array, so that the two stay paired.
      if (Found.Files[File].Type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
        Json.EndArray ();
      }

      Json.EndObject ();
    }

    Json.EndArray ().EndObject ();
  }
};

// Both forms from one walk.
std::vector<std::string>
Walk (const Bytes &Image, const ImageLayout &Layout, FirmwareImage::JsonWriter &Json)
{
  std::vector<std::string> Lines;
  Lister                   List { Image, Layout, Lines, Json };
  // The text mentions the region only where there is a flash descriptor, while the JSON below
  // always has it, with "descriptor" telling the two cases apart.
  if (Layout.Region.Descriptor) {
    Lines.push_back ("flash descriptor: BIOS region at " + HexText (Layout.Region.Offset) + ", " +
                     std::to_string (Layout.Region.Size) + " bytes (the other regions are kept as they are)");
  }

  Json.Key ("region")
    .BeginObject ()
    .Member ("descriptor", Layout.Region.Descriptor)
    .Member ("offset", (uint64_t)Layout.Region.Offset)
    .Member ("size", (uint64_t)Layout.Region.Size)
    .EndObject ()
    .Key ("volumes")
    .BeginArray ();
  // Starts from the volumes that no file holds. The others are reached through their holders, and
  // would be listed twice if taken here as well.
  for (size_t Index = 0; Index < Layout.Volumes.size (); Index++) {
    if (Layout.Volumes[Index].Holder == kNone) {
      List.Volume (Index);
    }
  }

  Json.EndArray ();
  return Lines;
}

}  // namespace

// Walk always writes both forms, so the text listing gives it a writer whose output is dropped.
// The object is opened because Walk begins with a key.
std::vector<std::string>
ListImage (const Bytes &Image, const ImageLayout &Layout)
{
  FirmwareImage::JsonWriter Json;
  Json.BeginObject ();
  return Walk (Image, Layout, Json);
}

// Adds "region" and "volumes" to an object the caller has opened and has to close; the text lines
// are dropped.
void
ListImageJson (const Bytes &Image, const ImageLayout &Layout, FirmwareImage::JsonWriter &Json)
{
  Walk (Image, Layout, Json);
}

// Maps the image itself, for a caller that has no layout yet. Lines is left alone on failure.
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
