// FvInsert's reader and writer over firmware images and .ffs files as a user
// may hand them over: any bytes, with the LZMA layer either fuzzed as it is
// or put around fuzzed contents by the target, so that the volumes inside
// the compressed stream are reached too.
//
// Properties:
//   - nothing read crashes, reads outside its buffer or expands beyond the
//     target's limits (1 MiB decoded, 1 MiB LZMA dictionary);
//   - an image ReadImage takes is consistent: every volume and file lies
//     inside what holds it, in order, the free space after the last file;
//   - adding a small driver file to such an image either fails with one line
//     and no image, or gives an image of the same size that reads back with
//     exactly that file added at the DXE volume's free offset, the stream
//     otherwise unchanged, and nothing outside the flash volume touched;
//   - a .ffs file CheckInputFile takes is added to a roomy image without
//     fail, and a volume built around it reads back listing it.
//   - replacing the DXE volume's first file (--replace) refuses with one
//     line, or keeps every name, order and later file, the new one in place;
//   - listing an image (--list) either refuses with one line or lists it,
//     starting with its first volume.
//
// Input layout: u8 mode (bits 1:0: 0 or 3 the rest is a whole image, 1 the
// rest is the decoded stream of a volume-image file the target compresses
// and wraps in a flash volume, 2 the rest is a .ffs file; bit 2: erase
// polarity 0 for what the target builds; bit 3: in mode 1, the sections go
// into the volume-image file uncompressed; bit 4: in modes 0 and 1, the
// image goes behind a flash descriptor), then the rest.
#include "InsertFiles.h"

#include "FuzzInput.h"

#include <algorithm>

namespace {

using namespace FvInsert;
using FirmwareImage::Bytes;

constexpr ReadLimits kLimits { 1u << 20, 1u << 20 };
// Recompressing at the strongest preset costs about a millisecond per KiB:
// the insert checks run on streams up to this size.
constexpr size_t kInsertStreamLimit = 64u << 10;
constexpr UINT32 kDictionary        = 1u << 16;
constexpr UINT8  kProperties        = 0x5D;  // lc 3, lp 0, pb 2

constexpr EFI_GUID kAddedGuid     = { 0xF0221A5E, 0x7B0C, 0x4C1D, { 0x9E, 0x11, 0x3A, 0x52, 0x6B, 0x7C, 0x8D, 0x9E } };
constexpr EFI_GUID kDxeCoreGuid   = { 0xF0221A5E, 0x7B0C, 0x4C1D, { 0x9E, 0x11, 0x3A, 0x52, 0x6B, 0x7C, 0x8D, 0x01 } };
constexpr EFI_GUID kImageFileGuid = { 0xF0221A5E, 0x7B0C, 0x4C1D, { 0x9E, 0x11, 0x3A, 0x52, 0x6B, 0x7C, 0x8D, 0x02 } };

Bytes
Built (bool Done, Bytes Value, const std::string &Error)
{
  FUZZ_CHECK (Done, "the target's own image does not build: %s", Error.c_str ());
  return Value;
}

Bytes
AddedDriverFile ()
{
  Bytes       File;
  std::string Error;
  const bool  Done = FirmwareImage::BuildDriverFile (
    Bytes (0x30, 0xC3), { kAddedGuid, u"Fuzz", FirmwareImage::DependencyKind::True, {} }, &File, &Error);
  return Built (Done, File, Error);
}

// A flash volume holding one volume-image file whose LZMA section holds
// Stream (or, Compressed false, which holds Stream's sections as they are),
// with Slack erased bytes left for the recompressed file to grow.
Bytes
WrapStream (const Bytes &Stream, bool ErasePolarity, size_t Slack, bool Compressed = true)
{
  std::string Error;
  Bytes       Lzma;
  if (!Compressed) {
    Bytes                       File, Volume;
    FirmwareImage::VolumeLayout Layout;
    Layout.BlockSize     = 0x100;
    Layout.ErasePolarity = ErasePolarity;
    if (!FirmwareImage::BuildFile (kImageFileGuid, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Stream, &File, &Error)) {
      return {};
    }

    Layout.Length = FirmwareImage::AlignUp (0x48 + File.size () + Slack, Layout.BlockSize);
    return FirmwareImage::BuildVolume ({ File }, Layout, &Volume, &Error) ? Volume : Bytes {};
  }

  if (!LzmaEncode (Stream, kProperties, kDictionary, &Lzma, &Error)) {
    return {};
  }

  EFI_GUID_DEFINED_SECTION                Guided {};
  Guided.SectionDefinitionGuid = EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID;
  Guided.DataOffset            = sizeof (Guided);
  Guided.Attributes            = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
  const UINT8 *const Raw       = reinterpret_cast<const UINT8 *> (&Guided) + sizeof (EFI_COMMON_SECTION_HEADER);
  Bytes              Body (Raw, Raw + sizeof (Guided) - sizeof (EFI_COMMON_SECTION_HEADER));
  Body.insert (Body.end (), Lzma.begin (), Lzma.end ());

  Bytes Section, File, Volume;
  if (!FirmwareImage::AppendSection (Section, EFI_SECTION_GUID_DEFINED, Body, &Error) ||
      !FirmwareImage::BuildFile (kImageFileGuid, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Section, &File, &Error))
  {
    return {};
  }

  FirmwareImage::VolumeLayout Layout;
  Layout.BlockSize     = 0x100;
  Layout.Length        = FirmwareImage::AlignUp (0x48 + File.size () + Slack, Layout.BlockSize);
  Layout.ErasePolarity = ErasePolarity;
  return FirmwareImage::BuildVolume ({ File }, Layout, &Volume, &Error) ? Volume : Bytes {};
}

// Image behind an Intel flash descriptor: a 4 KiB descriptor region, then
// the BIOS region holding Image (padded to 4 KiB with 0xFF).
Bytes
BehindDescriptor (const Bytes &Image)
{
  Bytes Flash (0x1000, 0xFF);
  Flash.insert (Flash.end (), Image.begin (), Image.end ());
  Flash.resize (FirmwareImage::AlignUp (Flash.size (), 0x1000), 0xFF);
  const UINT32 Words[]   = { 0x0FF0A55A, 0x00040003 };  // signature; FLMAP0: region table at 0x40
  const UINT32 Regions[] = { 0x00000000, (UINT32)((Flash.size () / 0x1000 - 1) << 16 | 1) };
  std::memcpy (Flash.data () + 0x10, Words, sizeof (Words));
  std::memcpy (Flash.data () + 0x40, Regions, sizeof (Regions));
  return Flash;
}

// A roomy image: a DXE volume of 32 KiB with only a DXE core in it.
Bytes
RoomyImage (bool ErasePolarity)
{
  std::string                 Error;
  Bytes                       CoreSections, Core, Dxe, Stream;
  FirmwareImage::VolumeLayout Layout;
  Layout.Length        = 0x8000;
  Layout.ErasePolarity = ErasePolarity;
  const bool Done      = FirmwareImage::AppendSection (CoreSections, EFI_SECTION_PE32, Bytes (0x40, 0x5A), &Error) &&
                    FirmwareImage::BuildFile (kDxeCoreGuid, EFI_FV_FILETYPE_DXE_CORE, CoreSections, &Core, &Error) &&
                    FirmwareImage::BuildVolume ({ Core }, Layout, &Dxe, &Error) &&
                    FirmwareImage::AppendSection (Stream, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Dxe, &Error);
  const Bytes Image = Done ? WrapStream (Stream, ErasePolarity, 0x10000) : Bytes {};
  return Built (!Image.empty (), Image, Error);
}

void
CheckVolume (const VolumeFound &Volume, size_t BufferSize)
{
  FUZZ_CHECK (Volume.Offset <= BufferSize && Volume.Length <= BufferSize - Volume.Offset, "volume outside its buffer");
  FUZZ_CHECK (Volume.FreeOffset <= Volume.Length, "free space beyond the volume");
  size_t End = 0;
  for (const FileFound &File : Volume.Files) {
    FUZZ_CHECK (File.Offset >= End && File.HeaderSize <= File.Size && File.Size <= Volume.Length - File.Offset,
                "file at 0x%zx of 0x%zx bytes out of place", File.Offset, File.Size);
    End = File.Offset + File.Size;
  }

  FUZZ_CHECK (End <= Volume.FreeOffset, "a file reaches into the free space");
}

void
CheckLayout (const Bytes &Image, const ImageLayout &Layout)
{
  size_t Decoded = 0;
  for (size_t Index = 1; Index < Layout.Buffers.size (); Index++) {
    Decoded += Layout.Buffers[Index].Lzma.Decompressed.size ();
  }

  FUZZ_CHECK (Decoded <= kLimits.Decompressed, "decoded beyond the limit");
  for (const VolumeNode &Node : Layout.Volumes) {
    FUZZ_CHECK (Node.Buffer < Layout.Buffers.size (), "a volume in no buffer");
    FUZZ_CHECK (Node.Holder == kNone || (Node.Holder < Layout.Volumes.size () &&
                                         Node.File < Layout.Volumes[Node.Holder].Volume.Files.size ()),
                "a volume's holder out of range");
    CheckVolume (Node.Volume, Node.Buffer == 0 ? Image.size () : Layout.Buffers[Node.Buffer].Lzma.Decompressed.size ());
  }

  FUZZ_CHECK (Layout.Target < Layout.Volumes.size (), "target out of range");
}

// Adds File to Image; checks what came out against what went in.
void
CheckInsert (const Bytes &Image, const ImageLayout &Before, const Bytes &File, bool MustSucceed)
{
  InsertedImage Made;
  std::string   Error;
  if (!InsertFiles (Image, { { "added.ffs", File } }, &Made, &Error)) {
    FUZZ_CHECK (!MustSucceed, "a file CheckInputFile takes is refused: %s", Error.c_str ());
    FUZZ_CHECK (Made.Image.empty () && !Error.empty () && Error.find ('\n') == std::string::npos,
                "a refusal is not one line without an image: %s", Error.c_str ());
    return;
  }

  ImageLayout After;
  FUZZ_CHECK (ReadImage (Made.Image, &After, &Error), "the new image does not read back: %s", Error.c_str ());
  FUZZ_CHECK (Made.Image.size () == Image.size (), "the image changed size");

  // Nothing outside the flash volume on the way to the target.
  const VolumeFound &Flash = Before.FlashNode ().Volume;
  const size_t       From  = Flash.Offset;
  const size_t       To    = Flash.Offset + Flash.Length;
  FUZZ_CHECK (std::equal (Image.begin (), Image.begin () + (ptrdiff_t)From, Made.Image.begin ()) &&
                std::equal (Image.begin () + (ptrdiff_t)To, Image.end (), Made.Image.begin () + (ptrdiff_t)To),
              "bytes outside the rewritten file changed");

  // The target's buffer: the file at the volume's old free offset, the rest
  // as it was (outside the flash volume for a target that is not compressed).
  const Bytes &Old = Before.TargetBuffer (Image);
  const Bytes &New = After.TargetBuffer (Made.Image);
  const size_t At  = Before.TargetVolume ().Offset + Before.TargetVolume ().FreeOffset;
  FUZZ_CHECK (New.size () == Old.size () && (Made.Streams.empty () || New == Made.Streams.front ()),
              "the stream changed size or differs from the one made");
  FUZZ_CHECK (std::equal (Old.begin (), Old.begin () + (ptrdiff_t)At, New.begin ()) &&
                std::equal (Old.begin () + (ptrdiff_t)(At + File.size ()), Old.end (),
                            New.begin () + (ptrdiff_t)(At + File.size ())),
              "stream bytes beside the added file changed");

  const std::vector<FileFound> &Files = After.TargetVolume ().Files;
  FUZZ_CHECK (After.TargetVolume ().Offset == Before.TargetVolume ().Offset &&
                Files.size () == Before.TargetVolume ().Files.size () + 1,
              "the DXE volume moved or does not list one file more");
  FUZZ_CHECK (Files.back ().Offset == Before.TargetVolume ().FreeOffset && Files.back ().Size == File.size () &&
                std::memcmp (&Files.back ().Name, File.data (), sizeof (EFI_GUID)) == 0,
              "the added file is not last, at the old free offset");
  CheckLayout (Made.Image, After);
}

// --replace of the DXE volume's first file that is not the DXE core by a
// driver file of that name: refused with one line, or the same names in the
// same order, the new file where the old one began, and every later file's
// bytes as they were, all moved by the same amount.
void
CheckReplace (const Bytes &Image, const ImageLayout &Before)
{
  const std::vector<FileFound> &Old = Before.TargetVolume ().Files;
  size_t                        At  = 0;
  while (At < Old.size () && Old[At].Type == EFI_FV_FILETYPE_DXE_CORE) {
    At++;
  }

  if (At == Old.size ()) {
    return;
  }

  Bytes       File;
  std::string Error;
  FUZZ_CHECK (FirmwareImage::BuildDriverFile (
                Bytes (0x50, 0x3C), { Old[At].Name, u"New", FirmwareImage::DependencyKind::True, {} }, &File, &Error),
              "no replacement file: %s", Error.c_str ());
  InsertedImage Made;
  if (!InsertFiles (Image, { { "new.ffs", File } }, &Made, &Error, { true })) {
    FUZZ_CHECK (Made.Image.empty () && !Error.empty () && Error.find ('\n') == std::string::npos,
                "a refused replacement is not one line without an image: %s", Error.c_str ());
    return;
  }

  ImageLayout After;
  FUZZ_CHECK (ReadImage (Made.Image, &After, &Error), "the replaced image does not read back: %s", Error.c_str ());
  const std::vector<FileFound> &New = After.TargetVolume ().Files;
  FUZZ_CHECK (New.size () == Old.size () && New[At].Offset == Old[At].Offset && New[At].Size == File.size (),
              "the replacement is not where the old file was");
  const UINT8 *const OldBase = Before.TargetBuffer (Image).data () + Before.TargetVolume ().Offset;
  const UINT8 *const NewBase = After.TargetBuffer (Made.Image).data () + After.TargetVolume ().Offset;
  for (size_t Index = 0; Index < Old.size (); Index++) {
    const size_t Moved = Index > At ? New[At + 1].Offset - Old[At + 1].Offset : 0;
    FUZZ_CHECK (Index == At ||
                  (New[Index].Size == Old[Index].Size && New[Index].Offset - Old[Index].Offset == Moved &&
                   std::memcmp (NewBase + New[Index].Offset, OldBase + Old[Index].Offset, Old[Index].Size) == 0),
                "file %zu changed or moved by another amount", Index);
  }

  CheckLayout (Made.Image, After);
}

// The listing reads further than the insertion (every volume image, nested
// ones too): it lists, or refuses with one line and lists nothing.
void
CheckListing (const Bytes &Image)
{
  std::vector<std::string> Lines;
  std::string              Error;
  if (!ListImage (Image, &Lines, &Error, kLimits)) {
    FUZZ_CHECK (Lines.empty () && !Error.empty () && Error.find ('\n') == std::string::npos,
                "a refused listing is not one line without lines: %s", Error.c_str ());
    return;
  }

  const size_t First = !Lines.empty () && Lines.front ().rfind ("flash descriptor: ", 0) == 0 ? 1 : 0;
  FUZZ_CHECK (Lines.size () > First && Lines[First].rfind ("volume at ", 0) == 0, "a listing without its first volume");
}

void
FuzzImage (const Bytes &Image)
{
  CheckListing (Image);
  ImageLayout Layout;
  std::string Error;
  if (!ReadImage (Image, &Layout, &Error, kLimits)) {
    FUZZ_CHECK (!Error.empty () && Error.find ('\n') == std::string::npos, "refusal not one line: %s", Error.c_str ());
    return;
  }

  CheckLayout (Image, Layout);
  size_t Decoded = 0;
  for (const size_t Buffer : Layout.BuffersOnPath ()) {
    Decoded += Layout.Buffers[Buffer].Lzma.Decompressed.size ();
  }

  if (Decoded <= kInsertStreamLimit) {
    static const Bytes sAdded = AddedDriverFile ();
    CheckInsert (Image, Layout, sAdded, false);
    CheckReplace (Image, Layout);
  }
}

void
FuzzInputFile (const Bytes &Data, bool ErasePolarity)
{
  FileFound   Found;
  std::string Error;
  if (!CheckInputFile ({ "input.ffs", Data }, &Found, &Error)) {
    return;
  }

  FUZZ_CHECK (Found.Offset == 0 && Found.Size == Data.size (), "the file taken is not the whole input");

  // Built into a volume as InsertFiles stores it (state complete), it reads back.
  Bytes Stored = Data;
  Stored[OFFSET_OF (EFI_FFS_FILE_HEADER, State)] =
    EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  FirmwareImage::VolumeLayout Layout;
  Layout.ErasePolarity = ErasePolarity;
  Bytes       Volume;
  VolumeFound Read;
  FUZZ_CHECK (FirmwareImage::BuildVolume ({ Stored }, Layout, &Volume, &Error), "no volume around the file: %s",
              Error.c_str ());
  FUZZ_CHECK (FirmwareImage::ReadVolume (Volume.data (), Volume.size (), 0, "the volume", &Read, &Error),
              "the volume built does not read back: %s", Error.c_str ());
  FUZZ_CHECK (Read.Files.size () == 1 && Read.Files[0].Size == Data.size () && Read.Files[0].Type == Found.Type,
              "the volume built does not list the file");

  static const Bytes sRoomy[2] = { RoomyImage (false), RoomyImage (true) };
  const Bytes       &Image     = sRoomy[ErasePolarity];
  ImageLayout        Before;
  FUZZ_CHECK (ReadImage (Image, &Before, &Error), "the roomy image does not read: %s", Error.c_str ());
  CheckInsert (Image, Before, Data,
               Data.size () <= Before.TargetVolume ().Length - Before.TargetVolume ().FreeOffset &&
                 std::memcmp (Data.data (), &kDxeCoreGuid, sizeof (EFI_GUID)) != 0);
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FuzzInput::Reader In (Data, Size);
  const UINT8       Mode          = In.U8 ();
  const bool        ErasePolarity = (Mode & 4) == 0;
  const Bytes       Rest          = In.Rest ();
  switch (Mode & 3) {
    case 1:
      if (Rest.size () <= kInsertStreamLimit) {
        const Bytes Image = WrapStream (Rest, ErasePolarity, 0x400, (Mode & 8) == 0);
        FuzzImage ((Mode & 0x10) != 0 ? BehindDescriptor (Image) : Image);
      }

      break;
    case 2:
      FuzzInputFile (Rest, ErasePolarity);
      break;
    default:
      FuzzImage ((Mode & 0x10) != 0 ? BehindDescriptor (Rest) : Rest);
      break;
  }

  return 0;
}
