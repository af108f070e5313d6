// The search for the target volume: the flash descriptor's BIOS region, the
// flash volumes in it, their volume-image files, the volume-image and LZMA
// sections in those, and so on down. The image is untrusted input: every
// offset and size read from it is checked against the buffer it points into
// before it is followed.
#include "ImageLayout.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace FvInsert {

using FirmwareImage::AlignUp;
using FirmwareImage::FileContext;
using FirmwareImage::FormatGuid;
using FirmwareImage::HexText;
using FirmwareImage::LoadField;
using FirmwareImage::SameGuid;

namespace {

// Volumes start on block boundaries; this is the step of the search for the
// next one between regions that are not volumes.
constexpr size_t kVolumeSearchStep = 0x1000;

// Intel's SPI flash descriptor: the signature at 0x10 (at 0 on the first
// chipsets that had one), then FLMAP0, whose bits 23:16 give the region
// table's place in 16-byte units. Each region entry holds the base (bits
// 14:0) and the limit (bits 30:16) in 4 KiB units; a base above the limit
// marks a region that is not there. Region 1 is the BIOS region.
constexpr UINT32 kDescriptorSignature    = 0x0FF0A55A;
// Tried in this order, and the first place that holds the signature decides: a region that fails
// its checks there is an error, not a reason to try the next place.
constexpr size_t kDescriptorAt[]         = { 0x10, 0x0 };
constexpr size_t kRegionTableShift       = 4;
constexpr UINT32 kRegionFieldMask        = 0x7FFF;
constexpr size_t kRegionUnit             = 0x1000;
constexpr size_t kBiosRegion             = 1;
constexpr size_t kRegionEntrySize        = 4;
// The bytes of FLMAP0, which sit right after the signature. With the signature at 0x10 the image
// must therefore hold at least 0x18 bytes.
constexpr size_t kDescriptorFlashMapSize = 4;

bool
HoldsFileOfType (const VolumeFound &Volume, EFI_FV_FILETYPE Type)
{
  return std::any_of (Volume.Files.begin (), Volume.Files.end (),
                      [Type] (const FileFound &File) { return File.Type == Type; });
}

// The GUID-defined section's GUID and data offset, after the common header
// of either size.
bool
ReadGuided (const UINT8 *File, const SectionFound &Section, EFI_GUID *Guid, UINT16 *DataOffset)
{
  // The 4 bytes past the GUID are two UINT16 fields, the data offset and the attributes. With a
  // 4-byte common header the smallest section accepted is 4 + 16 + 4 = 24 bytes, which keeps both
  // loads below inside the section.
  if (Section.Type != EFI_SECTION_GUID_DEFINED || Section.Size < Section.HeaderSize + sizeof (EFI_GUID) + 4) {
    return false;
  }

  const UINT8 *const Body = File + Section.Offset + Section.HeaderSize;
  *Guid                   = LoadField<EFI_GUID> (Body);
  *DataOffset             = LoadField<UINT16> (Body + sizeof (EFI_GUID));
  return true;
}

// The state of one mapping run. AddVolume, ExploreFile and AddVolumesOfStream call each other to
// go down depth first, appending to Layout as they go; the first that fails has set Error, and its
// false is passed up through every level. The references must outlive the run.
struct Mapper {
  const Bytes      &Image;
  const ReadLimits &Limits;
  ImageLayout      &Layout;
  std::string      *Error;
  // Bytes decoded so far from all LZMA sections of the image, so that Limits.Decompressed bounds
  // their sum and not just one section.
  size_t            Decoded = 0;

  // The start of a buffer's bytes. Buffer 0 is the image, whose entry in Layout.Buffers has no
  // data of its own, so it must not be looked up there.
  const UINT8 *BufferData (size_t Buffer) const
  {
    return Buffer == 0 ? Image.data () : Layout.Buffers[Buffer].Lzma.Decompressed.data ();
  }

  bool AddVolume (VolumeNode Node);
  bool ExploreFile (size_t Node, size_t FileIndex);
  bool AddVolumesOfStream (size_t Buffer, size_t Holder, size_t FileIndex);
  void NoteDxeCore (const UINT8 *File, const FileFound &Found);
};

// The machine of the first DXE core's PE32 or TE section.
void
Mapper::NoteDxeCore (const UINT8 *File, const FileFound &Found)
{
  // AddVolume calls this for each DXE core file; once one has given a machine, later ones change
  // nothing.
  if (Layout.HasDxeCoreMachine) {
    return;
  }

  std::string Ignored;
  const auto  Visit = [&] (const SectionFound &Section) {
    // HasDxeCoreMachine is tested again here because the walk goes on after a hit: a second PE32
    // or TE section in the same file must not replace the first.
    if ((Section.Type == EFI_SECTION_PE32 || Section.Type == EFI_SECTION_TE) && !Layout.HasDxeCoreMachine) {
      UINT16 Machine = 0;
      if (FirmwareImage::ImageMachine (File + Section.Offset + Section.HeaderSize, Section.Size - Section.HeaderSize,
                                        &Machine, &Ignored))
      {
        Layout.DxeCoreMachine    = Machine;
        Layout.HasDxeCoreMachine = true;
      }
    }

    return true;
  };
  // The walk's result and its message are dropped: a DXE core whose machine cannot be read leaves
  // HasDxeCoreMachine false and does not fail the mapping.
  FirmwareImage::WalkSections (File, Found.HeaderSize, Found.Size, "", Visit, &Ignored);
}

// Records the volume, then goes into its volume-image files at once. The volume is appended before
// anything inside it, so a holder's index is smaller than that of what it holds, and the volumes
// end up in image order.
bool
Mapper::AddVolume (VolumeNode Node)
{
  // Depth grows by 2 for a plain volume-image section and by 3 for one reached through LZMA, so
  // the limit is 3 * 8 = 24. Eight LZMA levels reach 24 and pass, a ninth makes 27 and is refused;
  // plain nesting passes up to twelve levels. This also bounds the recursion.
  if (Node.Depth > 3 * kDeepestNesting) {
    *Error = "the volume at " + HexText (Node.Volume.Offset) + " of " + Node.Label +
             ": volumes and LZMA sections nested deeper than this tool reads";
    return false;
  }

  const size_t Index = Layout.Volumes.size ();
  Layout.Volumes.push_back (std::move (Node));
  // Volumes grows as nested ones are found: by index, never by reference.
  for (size_t FileIndex = 0; FileIndex < Layout.Volumes[Index].Volume.Files.size (); FileIndex++) {
    // Both references hold only until ExploreFile below, which may append to Volumes and move its
    // elements; they are taken anew on each round for that reason.
    const VolumeNode &Current = Layout.Volumes[Index];
    const FileFound  &File    = Current.Volume.Files[FileIndex];
    if (File.Type == EFI_FV_FILETYPE_DXE_CORE) {
      NoteDxeCore (BufferData (Current.Buffer) + Current.Volume.Offset + File.Offset, File);
    }

    // A DXE core file is only noted above. Volume-image files are the only ones opened in search
    // of further volumes.
    if (File.Type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE && !ExploreFile (Index, FileIndex)) {
      return false;
    }
  }

  return true;
}

// The volume-image sections of a volume-image file (volumes in the same
// buffer), and its LZMA sections (decoded into a buffer of their own).
bool
Mapper::ExploreFile (size_t NodeIndex, size_t FileIndex)
{
  const VolumeNode  Node    = Layout.Volumes[NodeIndex];  // a copy: Volumes grows below
  const FileFound   File    = Node.Volume.Files[FileIndex];
  // File offsets count from the volume's start and volume offsets from the buffer's start; their
  // sum is the file's place in the buffer.
  const size_t      FileAt  = Node.Volume.Offset + File.Offset;
  const std::string Context = FileContext (Node.Volume, File, Node.Label);
  const auto        Visit   = [&] (const SectionFound &Section) {
    // Looked up anew for each section, since an earlier section of this file may have added to
    // Layout.Buffers.
    const UINT8 *const Start = BufferData (Node.Buffer) + FileAt;
    if (Section.Type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      VolumeNode Nested;
      Nested.Buffer = Node.Buffer;
      Nested.Holder = NodeIndex;
      Nested.File   = FileIndex;
      // Two for the volume-image file, with no LZMA section between. AddVolumesOfStream adds 3
      // instead.
      Nested.Depth  = Node.Depth + 2;
      Nested.Label  = Node.Label;
      // The end passed to ReadVolume is the section's end, not the buffer's, so a nested volume
      // cannot claim bytes beyond the section that holds it. The nested volume's offset still
      // counts from the start of the shared buffer.
      return FirmwareImage::ReadVolume (BufferData (Node.Buffer), FileAt + Section.Offset + Section.Size,
                                                 FileAt + Section.Offset + Section.HeaderSize, Node.Label, &Nested.Volume,
                                                 Error) &&
             AddVolume (std::move (Nested));
    }

    // Other section types are passed over; returning true keeps the walk going.
    if (!IsLzmaSection (Start, Section)) {
      return true;
    }

    const std::string Where = Context + ", LZMA section at " + HexText (Section.Offset);
    ImageBuffer       Buffer;
    Buffer.Holder     = NodeIndex;
    Buffer.File       = FileIndex;
    ReadLimits Left   = Limits;
    // What earlier sections have used up is taken off. With the default of 256 MiB and 13 MiB
    // already decoded, this section may expand to 243 MiB. The difference cannot wrap, because
    // each decode was itself held to what was left.
    Left.Decompressed = Limits.Decompressed - Decoded;
    if (!DecodeLzmaSection (Start, Section, Where, Left, &Buffer.Lzma, Error)) {
      return false;
    }

    // Counted before going into the stream, so that LZMA sections nested in it draw on the same
    // allowance.
    Decoded += Buffer.Lzma.Decompressed.size ();
    // The buffer must be in Layout before its volumes are added, as they refer to it by index and
    // BufferData finds their bytes through it.
    Layout.Buffers.push_back (std::move (Buffer));
    return AddVolumesOfStream (Layout.Buffers.size () - 1, NodeIndex, FileIndex);
  };

  return FirmwareImage::WalkSections (BufferData (Node.Buffer) + FileAt, File.HeaderSize, File.Size, Context, Visit,
                                      Error);
}

// Adds the volumes in the volume-image sections of a decoded stream. Holder and FileIndex name the
// volume and file the LZMA section came from, so the new volumes hang directly below that volume,
// in a different buffer.
bool
Mapper::AddVolumesOfStream (size_t Buffer, size_t Holder, size_t FileIndex)
{
  const Bytes      &Stream  = Layout.Buffers[Buffer].Lzma.Decompressed;
  const UINT8      *Data    = Stream.data ();
  const size_t      Size    = Stream.size ();
  const VolumeNode &Node    = Layout.Volumes[Holder];
  const FileFound  &File    = Node.Volume.Files[FileIndex];
  // Label, Context and Depth are worked out before the walk, as Node and File may dangle once
  // AddVolume has appended to Volumes. Visit uses only these copies, the indices and the pointer
  // to the decoded bytes, which stay in place when their vector is moved.
  const std::string Label   = "the LZMA data in file " + FormatGuid (File.Name);
  const std::string Context = "the volume image in " + FileContext (Node.Volume, File, Node.Label);
  const int         Depth   = Node.Depth + 3;
  const auto        Visit   = [&] (const SectionFound &Section) {
    // Only volume images are taken from the stream; whatever sections stand beside them are
    // skipped without an error.
    if (Section.Type != EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      return true;
    }

    VolumeNode Nested;
    Nested.Buffer = Buffer;
    Nested.Holder = Holder;
    Nested.File   = FileIndex;
    Nested.Depth  = Depth;
    Nested.Label  = Label;
    return FirmwareImage::ReadVolume (Data, Section.Offset + Section.Size, Section.Offset + Section.HeaderSize, Context,
                                               &Nested.Volume, Error) &&
           AddVolume (std::move (Nested));
  };
  // The header size is 0 because the stream begins with its first section, with no file header
  // before it. Section offsets therefore count from the start of the buffer.
  return FirmwareImage::WalkSections (Data, 0, Size, Context, Visit, Error);
}

std::string
VolumeName (const ImageLayout &Layout, size_t Index)
{
  const VolumeNode &Node = Layout.Volumes[Index];
  return (Node.Volume.HasName ? FormatGuid (Node.Volume.Name) + " " : std::string ()) + "at " +
         HexText (Node.Volume.Offset) + " of " + Node.Label;
}

// A rewrite grows or shrinks each LZMA section on the way in place: the file
// holding it must be the last of its volume, and the section the last in
// the file.
bool
CheckRewritable (const ImageLayout &Layout, const Bytes &Image, std::string *Error)
{
  // Runs from the innermost LZMA section outwards, because a change in the size of one changes the
  // stream that the next one out compresses. A target that is not compressed has no such sections
  // and passes.
  for (const size_t Buffer : Layout.BuffersOnPath ()) {
    const ImageBuffer &Held    = Layout.Buffers[Buffer];
    const VolumeNode  &Holder  = Layout.Volumes[Held.Holder];
    const FileFound   &File    = Holder.Volume.Files[Held.File];
    // Rounded up to where a following file could start, so the padding after the last file does
    // not count as a file. A FreeOffset beyond that point means another file stands in between.
    const size_t       FileEnd = AlignUp (File.Offset + File.Size, FV_FILE_ALIGNMENT);
    const std::string  Which   = FileContext (Holder.Volume, File, Holder.Label);
    if (FileEnd < Holder.Volume.FreeOffset) {
      *Error =
        "image layout not understood: files follow " + Which + ", whose LZMA section must grow or shrink in place";
      return false;
    }

    const UINT8 *const Start =
      (Holder.Buffer == 0 ? Image.data () : Layout.Buffers[Holder.Buffer].Lzma.Decompressed.data ()) +
      Holder.Volume.Offset + File.Offset;
    // Held keeps the section's offset but not its size, so the file is walked again to find it.
    // Without a match Section stays zero, and the check below then refuses the file.
    SectionFound Section {};
    std::string  Ignored;
    const auto   Find = [&] (const SectionFound &Found) {
      if (Found.Offset == Held.Lzma.SectionOffset) {
        Section = Found;
      }

      return true;
    };
    FirmwareImage::WalkSections (Start, File.HeaderSize, File.Size, "", Find, &Ignored);
    // Rounding allows for the padding after the section; if the file still goes on from there,
    // something else follows that a resized section would have to move.
    if (AlignUp (Section.Offset + Section.Size, FFS_SECTION_ALIGNMENT) < File.Size) {
      *Error = "image layout not understood: " + Which + " holds sections after its LZMA section";
      return false;
    }
  }

  return true;
}

}  // namespace

const Bytes &
ImageLayout::TargetBuffer (const Bytes &Image) const
{
  // A target must have been chosen. The result refers to either the caller's Image or this layout,
  // and is valid only as long as that one is.
  const size_t Buffer = Volumes[Target].Buffer;
  return Buffer == 0 ? Image : Buffers[Buffer].Lzma.Decompressed;
}

const VolumeNode &
ImageLayout::FlashNode () const
{
  // Climbs from holder to holder up to a volume that has none. Target must be set, as it is used
  // as an index at once.
  size_t Index = Target;
  while (Volumes[Index].Holder != kNone) {
    Index = Volumes[Index].Holder;
  }

  return Volumes[Index];
}

std::vector<size_t>
ImageLayout::BuffersOnPath () const
{
  std::vector<size_t> Path;
  // The test for kNone gives an empty path when no target is chosen; the walk stops at the
  // top-level volume, which lies in the image itself.
  for (size_t Index = Target; Index != kNone && Volumes[Index].Holder != kNone; Index = Volumes[Index].Holder) {
    const VolumeNode &Node = Volumes[Index];
    // A volume in another buffer than its holder came out of an LZMA section; one in the same
    // buffer was stored plainly and adds nothing. For a DXE volume in buffer 1, held by a flash
    // volume in buffer 0, the path is just {1}.
    if (Node.Buffer != Volumes[Node.Holder].Buffer) {
      Path.push_back (Node.Buffer);
    }
  }

  return Path;
}

bool
ParseVolumeChoice (const std::string &Text, VolumeChoice *Choice, std::string *Error)
{
  VolumeChoice Parsed;
  // The GUID form is tried first; text that is not a GUID goes on to be read as an offset.
  if (FirmwareImage::ParseGuid (Text, &Parsed.Guid)) {
    Parsed.Way = VolumeChoice::By::Guid;
    *Choice    = Parsed;
    return true;
  }

  // A bare "0x" is too short to count as hex, so it is read as decimal and refused for its "x".
  const bool Hex    = Text.size () > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const auto Digits = Text.substr (Hex ? 2 : 0);
  // At most 16 digits: 16 hex digits fill 64 bits exactly and 16 decimal digits stay below 2^64,
  // so std::stoull below cannot throw. Testing every character also keeps out the signs and spaces
  // it would accept.
  const bool Valid =
    !Digits.empty () && Digits.size () <= 16 && std::all_of (Digits.begin (), Digits.end (), [Hex] (char C) {
      return Hex ? std::isxdigit ((unsigned char)C) != 0 : C >= '0' && C <= '9';
    });
  // A decimal number may not start with 0 unless it is 0 itself: "0" and "4096" pass, "010" is
  // refused.
  if (!Valid || (!Hex && Digits.size () > 1 && Digits[0] == '0')) {
    *Error = "--volume " + Text + ": neither a GUID (8-4-4-4-12 hex digits) nor an offset (0x hex or decimal)";
    return false;
  }

  Parsed.Way    = VolumeChoice::By::Offset;
  Parsed.Offset = (size_t)std::stoull (Digits, nullptr, Hex ? 16 : 10);
  *Choice       = Parsed;
  return true;
}

bool
IsLzmaSection (const UINT8 *File, const SectionFound &Section)
{
  EFI_GUID Guid;
  UINT16   DataOffset;
  // Guid is set only when ReadGuided returns true, so the order of the two tests matters.
  return ReadGuided (File, Section, &Guid, &DataOffset) && SameGuid (Guid, EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID);
}

bool
DecodeLzmaSection (const UINT8 *File, const SectionFound &Section, const std::string &Where, const ReadLimits &Limits,
                   LzmaSection *Lzma, std::string *Error)
{
  EFI_GUID Guid;
  // Starts at 0 so that the message below has a defined value to print when ReadGuided fails
  // before setting it.
  UINT16   DataOffset = 0;
  // The data must start after the GUID and the two fields behind it, and leave room for a whole
  // LZMA header. The test against Section.Size comes before the subtraction, which would wrap
  // otherwise. Together they keep the header fields read further down inside the section.
  if (!ReadGuided (File, Section, &Guid, &DataOffset) || DataOffset < Section.HeaderSize + sizeof (EFI_GUID) + 4 ||
      DataOffset > Section.Size || Section.Size - DataOffset < kLzmaHeaderSize)
  {
    *Error = Where + ": data offset " + HexText (DataOffset) + " is not valid";
    return false;
  }

  LzmaSection  Read {};
  const UINT8 *Stream = File + Section.Offset + DataOffset;
  std::string  Problem;
  // Decodes into a local, so *Lzma is untouched if this or the size check below fails.
  if (!LzmaDecode (Stream, Section.Size - DataOffset, Limits.Decompressed, &Read.Decompressed, &Problem,
                   Limits.Dictionary))
  {
    *Error = Where + ": " + Problem;
    return false;
  }

  Read.SectionOffset  = Section.Offset;
  Read.DataOffset     = DataOffset;
  Read.Properties     = Stream[0];
  Read.DictionarySize = LoadField<UINT32> (Stream + kLzmaDictionarySizeField);
  Read.HeaderSize     = LoadField<UINT64> (Stream + kLzmaUncompressedField);
  // MAX_UINT64 is the LZMA header's way of saying that the size is not known, so there is nothing
  // to compare. Any other value must match what was decoded.
  if (Read.HeaderSize != MAX_UINT64 && Read.HeaderSize != Read.Decompressed.size ()) {
    *Error = Where + ": the stream header states " + HexText (Read.HeaderSize) + " bytes, the stream holds " +
             HexText (Read.Decompressed.size ());
    return false;
  }

  *Lzma = std::move (Read);
  return true;
}

bool
ReadImageRegion (const Bytes &Image, ImageRegion *Region, std::string *Error)
{
  for (const size_t At : kDescriptorAt) {
    // The length is tested first, so neither this load nor that of FLMAP0 goes past the end of a
    // short image.
    if (Image.size () < At + 4 + kDescriptorFlashMapSize ||
        LoadField<UINT32> (Image.data () + At) != kDescriptorSignature)
    {
      continue;
    }

    // For example, FLMAP0 with 0x04 in bits 23:16 puts the table at 0x04 << 4 = 0x40, and the BIOS
    // region's entry at 0x44.
    const UINT32 FlashMap0 = LoadField<UINT32> (Image.data () + At + 4);
    const size_t Table     = (size_t)((FlashMap0 >> 16) & 0xFF) << kRegionTableShift;
    const size_t Entry     = Table + kBiosRegion * kRegionEntrySize;
    if (Entry + kRegionEntrySize > Image.size ()) {
      *Error = "the flash descriptor's region table at " + HexText (Table) + " is beyond the image's end";
      return false;
    }

    // The limit names the region's last 4 KiB unit, so 0xFFF is added to reach its last byte. An
    // entry of 0x0FFF0500 gives base 0x500000 and limit 0xFFFFFF, thus a size of 0xB00000.
    const UINT32 Bios  = LoadField<UINT32> (Image.data () + Entry);
    const size_t Base  = (Bios & kRegionFieldMask) * kRegionUnit;
    const size_t Limit = ((Bios >> 16) & kRegionFieldMask) * kRegionUnit + (kRegionUnit - 1);
    // An entry of 0x00007FFF has base 0x7FFF000 and limit 0xFFF, and counts as absent. Equal
    // fields are a valid region of one unit.
    if (Base > Limit) {
      *Error = "the flash descriptor names no BIOS region (region 1: " + HexText (Bios) + ")";
      return false;
    }

    if (Limit >= Image.size ()) {
      *Error = "the flash descriptor's BIOS region " + HexText (Base) + "-" + HexText (Limit) +
               " runs past the image's end (" + HexText (Image.size ()) + " bytes)";
      return false;
    }

    *Region = { true, Base, Limit + 1 - Base };
    return true;
  }

  *Region = { false, 0, Image.size () };
  return true;
}

bool
MapImage (const Bytes &Image, ImageLayout *Layout, std::string *Error, const ReadLimits &Limits)
{
  // Filled locally and moved out at the end, so a failure leaves the caller's layout as it was.
  ImageLayout Read;
  if (!ReadImageRegion (Image, &Read.Region, Error)) {
    return false;
  }

  // Buffer 0 stands for the image and must exist before any stream is added, so that decoded
  // buffers start at index 1.
  Read.Buffers.emplace_back ();
  Mapper       Map { Image, Limits, Read, Error };
  const size_t End = Read.Region.Offset + Read.Region.Size;
  // Offset never passes End here, so the subtraction does not wrap; a tail too short for a volume
  // header ends the search.
  for (size_t Offset = Read.Region.Offset; End - Offset >= sizeof (EFI_FIRMWARE_VOLUME_HEADER);) {
    if (LoadField<UINT32> (Image.data () + Offset + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Signature)) !=
        EFI_FVH_SIGNATURE)
    {
      // The step is aligned from the region's start, not the image's. The + 1 makes an offset that
      // is already aligned move on: 0 becomes 0x1000, and 0x1234 becomes 0x2000.
      Offset = Read.Region.Offset + AlignUp (Offset - Read.Region.Offset + 1, kVolumeSearchStep);
      if (Offset >= End) {
        break;
      }

      continue;
    }

    VolumeNode Top;
    Top.Label = "the image";
    // Once the signature is there the volume has to read correctly; a damaged one fails the whole
    // mapping and is not skipped as filler.
    if (!FirmwareImage::ReadVolume (Image.data (), End, Offset, "the image", &Top.Volume, Error)) {
      return false;
    }

    // The search goes on right after the volume. Length is read before Top is moved away.
    Offset += Top.Volume.Length;
    if (!Map.AddVolume (std::move (Top))) {
      return false;
    }
  }

  if (Read.Volumes.empty ()) {
    *Error = "image layout not understood: no firmware volume in " +
             std::string (Read.Region.Descriptor ? "the flash descriptor's BIOS region" : "the image");
    return false;
  }

  *Layout = std::move (Read);
  return true;
}

// Collects every volume that fits the choice and accepts exactly one; none or several is an error
// that lists them. Layout.Target is set only on success. The path to the target is not tested
// here; ReadImage does that with CheckRewritable.
bool
ChooseTarget (ImageLayout &Layout, const VolumeChoice &Choice, std::string *Error)
{
  std::vector<size_t> Found;
  const auto          Collect = [&] (const std::function<bool (const VolumeNode &)> &Take) {
    for (size_t Index = 0; Index < Layout.Volumes.size (); Index++) {
      if (Take (Layout.Volumes[Index])) {
        Found.push_back (Index);
      }
    }
  };
  std::string What;
  switch (Choice.Way) {
    case VolumeChoice::By::Candidate:
      What = "volume that can take DXE drivers";
      Collect ([] (const VolumeNode &Node) { return HoldsFileOfType (Node.Volume, EFI_FV_FILETYPE_DXE_CORE); });
      // Volumes with plain DXE drivers count only when no volume holds a DXE core, so a second
      // driver volume beside the core's does not make the choice ambiguous.
      if (Found.empty ()) {
        Collect ([] (const VolumeNode &Node) { return HoldsFileOfType (Node.Volume, EFI_FV_FILETYPE_DRIVER); });
      }

      break;
    case VolumeChoice::By::Guid:
      What = "volume named " + FormatGuid (Choice.Guid);
      Collect ([&] (const VolumeNode &Node) {
        // A volume also matches by the name of the file that directly holds it. If that file holds
        // two volumes, both match and the choice is refused as ambiguous.
        const bool Held =
          Node.Holder != kNone && SameGuid (Layout.Volumes[Node.Holder].Volume.Files[Node.File].Name, Choice.Guid);
        return (Node.Volume.HasName && SameGuid (Node.Volume.Name, Choice.Guid)) || Held;
      });
      break;
    case VolumeChoice::By::Offset:
      What = "volume at " + HexText (Choice.Offset);
      // Offsets count from each volume's own buffer, so a top-level volume at 0 and a nested one
      // at 0 of its decoded data both match; a GUID can tell them apart.
      Collect ([&] (const VolumeNode &Node) { return Node.Volume.Offset == Choice.Offset; });
      break;
  }

  if (Found.empty ()) {
    // What was found, and what is looked for: one line.
    std::string Seen;
    for (size_t Index = 0; Index < Layout.Volumes.size (); Index++) {
      const VolumeNode &Node = Layout.Volumes[Index];
      Seen += (Index == 0 ? "" : "; ") + VolumeName (Layout, Index) + " (" +
              (Node.Volume.FileSystemKnown ? std::to_string (Node.Volume.Files.size ()) + " files"
                                           : std::string ("not a firmware file system")) +
              ")";
    }

    *Error = Choice.Way == VolumeChoice::By::Candidate
               ? "image layout not understood: no volume holds the DXE core or DXE drivers (looked for at the top "
                 "level" +
                   std::string (Layout.Region.Descriptor ? " of the flash descriptor's BIOS region" : "") +
                   ", in volume-image sections and in LZMA sections); found " + Seen
               : "no " + What + " in the image; found " + Seen;
    return false;
  }

  if (Found.size () > 1) {
    *Error = "more than one " + What + ": ";
    for (size_t Index = 0; Index < Found.size (); Index++) {
      *Error += (Index == 0 ? "" : ", ") + VolumeName (Layout, Found[Index]);
    }

    *Error += "; choose one with --volume GUID or --volume OFFSET";
    return false;
  }

  const VolumeNode &Chosen = Layout.Volumes[Found.front ()];
  // Checked after the choice, so that a volume named by GUID or offset gets this message and not
  // one saying that it was not found.
  if (!Chosen.Volume.FileSystemKnown) {
    *Error = "the " + What + " (" + VolumeName (Layout, Found.front ()) +
             ") is not a firmware file system (FFS2 or FFS3) that can take files";
    return false;
  }

  Layout.Target = Found.front ();
  return true;
}

bool
ReadImage (const Bytes &Image, ImageLayout *Layout, std::string *Error, const ReadLimits &Limits,
           const VolumeChoice &Choice)
{
  ImageLayout Read;
  // The order is fixed: ChooseTarget needs the mapped volumes, and CheckRewritable follows the
  // path up from the chosen target.
  if (!MapImage (Image, &Read, Error, Limits) || !ChooseTarget (Read, Choice, Error) ||
      !CheckRewritable (Read, Image, Error))
  {
    return false;
  }

  *Layout = std::move (Read);
  return true;
}

// Needs a layout with a target. For a target at the top level both numbers are of the same volume;
// for a compressed one the second is space inside the decoded data.
FreeSpace
MeasureFreeSpace (const ImageLayout &Layout)
{
  const VolumeFound &Flash  = Layout.FlashNode ().Volume;
  const VolumeFound &Target = Layout.TargetVolume ();
  return { Flash.Length - Flash.FreeOffset, Target.Length - Target.FreeOffset };
}

bool
MeasureFreeSpace (const Bytes &Image, FreeSpace *Free, std::string *Error)
{
  ImageLayout Layout;
  // Uses the default limits and the default choice, so an image without exactly one candidate
  // volume fails here.
  if (!ReadImage (Image, &Layout, Error)) {
    return false;
  }

  *Free = MeasureFreeSpace (Layout);
  return true;
}

}  // namespace FvInsert
