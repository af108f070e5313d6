// The image is untrusted input: every offset and size read from it is
// checked against the buffer it points into before it is followed.
#include "FirmwareImage.h"

#include <cstdio>
#include <cstring>

namespace FvInsert {

namespace {

using FfsBuild::CalculateSum16;
using FfsBuild::CalculateSum8;
using FfsBuild::FormatGuid;
using FfsBuild::SameGuid;

// The largest volume image this tool decompresses; OVMF's is 13 MiB.
constexpr size_t  kDecompressLimit = 256u << 20;

// Volumes start on block boundaries; this is the step of the search for the
// next one between regions that are not volumes.
constexpr size_t  kVolumeSearchStep = 0x1000;

// The state bits of a completely written file in their set sense, 0x07. InsertFiles XORs them with
// the erase value, so a volume erased to 0xFF stores 0xF8.
constexpr EFI_FFS_FILE_STATE  kStateComplete =
  EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

std::string
Hex (UINT64 Value)
{
  char  Text[24];
  std::snprintf (Text, sizeof (Text), "0x%llX", (unsigned long long)Value);
  return Text;
}

// Copies the value out instead of casting the pointer, since offsets inside an image need not be
// aligned for T. The caller must have checked that sizeof (T) bytes are there.
template <typename T>
T
Load (const UINT8 *Data)
{
  T  Value;
  std::memcpy (&Value, Data, sizeof (T));
  return Value;
}

// Rounds up to a multiple of Alignment: 0x1D with alignment 8 gives 0x24 / 8 * 8 = 0x20, while
// 0x20 stays 0x20.
size_t
AlignUp (size_t Value, size_t Alignment)
{
  return (Value + Alignment - 1) / Alignment * Alignment;
}

// Little-endian 24-bit size as file and section headers store it: bytes 34 12 00 give 0x1234.
UINT32
Read24 (const UINT8 *Field)
{
  return Field[0] | (Field[1] << 8) | ((UINT32)Field[2] << 16);
}

// Bits above the 24th are dropped, so the caller checks the value against FFS_MAX_24BIT_SIZE
// first. The byte after the field, a section's type for instance, is left alone.
void
Write24 (UINT8 *Field, UINT32 Value)
{
  Field[0] = (UINT8)Value;
  Field[1] = (UINT8)(Value >> 8);
  Field[2] = (UINT8)(Value >> 16);
}

bool
AllBytesAre (const UINT8 *Data, size_t Size, UINT8 Value)
{
  for (size_t Index = 0; Index < Size; Index++) {
    if (Data[Index] != Value) {
      return false;
    }
  }

  return true;
}

// The header checksum is taken with the state and file-checksum bytes at
// zero, since both change after the header is committed.
bool
HeaderChecksumHolds (const UINT8 *Header, size_t HeaderSize)
{
  // Sums the whole header, then takes the two excluded bytes out again, which equals summing with
  // them at zero without changing the buffer.
  UINT8  Sum = CalculateSum8 (Header, HeaderSize);
  Sum = (UINT8)(Sum - Header[OFFSET_OF (EFI_FFS_FILE_HEADER, State)]);
  Sum = (UINT8)(Sum - Header[OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck) + 1]);
  return Sum == 0;
}

// Without the checksum attribute the stored byte must be the fixed value; with it, the bytes after
// the header plus the stored byte must sum to zero modulo 256. Size must be at least HeaderSize
// and lie inside the buffer.
bool
DataChecksumHolds (const UINT8 *File, size_t HeaderSize, size_t Size)
{
  const UINT8  Stored = File[OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck) + 1];
  if ((File[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_CHECKSUM) == 0) {
    return Stored == FFS_FIXED_CHECKSUM;
  }

  return (UINT8)(CalculateSum8 (File + HeaderSize, Size - HeaderSize) + Stored) == 0;
}

// Sets both integrity bytes of a file whose header and data are final.
void
SealFile (UINT8 *File, size_t HeaderSize, size_t Size)
{
  UINT8 *const  HeaderSum = File + OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck);
  UINT8 *const  FileSum   = HeaderSum + 1;
  UINT8 *const  State     = File + OFFSET_OF (EFI_FFS_FILE_HEADER, State);
  // The state byte has to be zero while the header sum is taken, matching HeaderChecksumHolds, and
  // is put back at the end.
  const UINT8   Kept      = *State;
  *HeaderSum = 0;
  *FileSum   = 0;
  *State     = 0;
  *HeaderSum = FfsBuild::CalculateCheckSum8 (File, HeaderSize);
  *FileSum   = (File[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_CHECKSUM) != 0
               ? FfsBuild::CalculateCheckSum8 (File + HeaderSize, Size - HeaderSize)
               : FFS_FIXED_CHECKSUM;
  *State = Kept;
}

// Reads the file header at Offset of a volume of Length bytes: its size and
// header size, checked against the volume's end.
bool
ReadFileSize (const UINT8 *Volume, size_t Length, size_t Offset, bool LargeFilesAllowed, FILE_FOUND *File,
              std::string *Error)
{
  // The caller guarantees a whole EFI_FFS_FILE_HEADER at Offset; only the longer large-file header
  // is checked for room here. On failure Error gets a phrase such as "has size ...", which the
  // caller completes with the file's place.
  const UINT8 *const  Header = Volume + Offset;
  File->Offset     = Offset;
  File->Attributes = Header[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)];
  File->Type       = Header[OFFSET_OF (EFI_FFS_FILE_HEADER, Type)];
  std::memcpy (&File->Name, Header, sizeof (EFI_GUID));
  File->HeaderSize = sizeof (EFI_FFS_FILE_HEADER);
  File->Size       = Read24 (Header + OFFSET_OF (EFI_FFS_FILE_HEADER, Size));
  // In the large form the 24-bit field is ignored, and the 64-bit size after the ordinary header
  // counts.
  if ((File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    if (!LargeFilesAllowed || Length - Offset < sizeof (EFI_FFS_FILE_HEADER2)) {
      *Error = "has the large-file form, which " +
               std::string (LargeFilesAllowed ? "is cut off" : "an FFS2 volume cannot hold");
      return false;
    }

    File->HeaderSize = sizeof (EFI_FFS_FILE_HEADER2);
    File->Size       = (size_t)Load<UINT64> (Header + OFFSET_OF (EFI_FFS_FILE_HEADER2, ExtendedSize));
  }

  // The lower bound keeps Size - HeaderSize from wrapping in the data checksum and makes
  // ReadVolume's walk advance. Comparing with Length - Offset avoids an addition that a huge size
  // could overflow.
  if (File->Size < File->HeaderSize || File->Size > Length - Offset) {
    *Error = "has size " + Hex (File->Size) + ", which " +
             (File->Size < File->HeaderSize ? "is smaller than its header" : "runs past its end");
    return false;
  }

  return true;
}

// One section as WalkSections hands it to a visitor. Offset counts from the Data pointer given to
// the walk, and Size includes the header.
struct SECTION_FOUND {
  size_t              Offset;
  size_t              Size;
  size_t              HeaderSize;
  EFI_SECTION_TYPE    Type;
};

// Walks the sections in [Begin, End) of Data, each on a 4-byte boundary from
// Base, calling Visit for each; stops at the first one that does not fit.
template <typename VISIT>
bool
WalkSections (const UINT8 *Data, size_t Base, size_t Begin, size_t End, const std::string &Context, VISIT Visit,
              std::string *Error)
{
  // The body moves Offset to the section's end and the loop step aligns it: an end at 0x1D
  // continues at 0x20. If that reaches End the walk is over, so a few bytes of trailing padding
  // pass here; CheckInputFile looks for them itself.
  for (size_t Offset = Begin; Offset < End; Offset = Base + AlignUp (Offset - Base, FFS_SECTION_ALIGNMENT)) {
    if (End - Offset < sizeof (EFI_COMMON_SECTION_HEADER)) {
      *Error = Context + ": a section header at " + Hex (Offset) + " is cut off";
      return false;
    }

    SECTION_FOUND  Section { Offset, Read24 (Data + Offset), sizeof (EFI_COMMON_SECTION_HEADER), Data[Offset + 3] };
    // A 24-bit size of all ones marks the extended header, whose 32-bit field holds the real size.
    if (Section.Size == FFS_MAX_24BIT_SIZE) {
      if (End - Offset < sizeof (EFI_COMMON_SECTION_HEADER2)) {
        *Error = Context + ": a section header at " + Hex (Offset) + " is cut off";
        return false;
      }

      Section.Size       = Load<UINT32> (Data + Offset + OFFSET_OF (EFI_COMMON_SECTION_HEADER2, ExtendedSize));
      Section.HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER2);
    }

    // A size below the header's, zero included, would let the walk stand still or step back into
    // the header.
    if (Section.Size < Section.HeaderSize || Section.Size > End - Offset) {
      *Error = Context + ": the section at " + Hex (Offset) + " has size " + Hex (Section.Size) +
               ", which does not fit";
      return false;
    }

    // Nothing is written to Error here, so a visitor that returns false must have set it.
    if (!Visit (Section)) {
      return false;
    }

    Offset += Section.Size;
  }

  return true;
}

std::string
FileContext (const VOLUME_FOUND &Volume, const FILE_FOUND &File, const std::string &VolumeContext)
{
  return "file " + FormatGuid (File.Name) + " at " + Hex (File.Offset) + " of the volume at " +
         Hex (Volume.Offset) + " of " + VolumeContext;
}

}  // namespace

// Checks the volume at Offset of a buffer of Size bytes and lists its live files, with offsets
// counted from the volume's start. The header is proved first, then the files are walked up to the
// free space. Volume is assigned only on success.
bool
ReadVolume (const UINT8 *Data, size_t Size, size_t Offset, const std::string &Context, VOLUME_FOUND *Volume,
            std::string *Error)
{
  const std::string  Where = "the volume at " + Hex (Offset) + " of " + Context;
  // Testing Offset > Size first keeps the subtraction from wrapping.
  if (Offset > Size || Size - Offset < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) {
    *Error = Where + ": its header is cut off";
    return false;
  }

  const UINT8 *const                Base   = Data + Offset;
  const EFI_FIRMWARE_VOLUME_HEADER  Header = Load<EFI_FIRMWARE_VOLUME_HEADER> (Base);
  if (Header.Signature != EFI_FVH_SIGNATURE) {
    *Error = Where + ": no volume signature \"_FVH\" there";
    return false;
  }

  // Header, at least one block-map entry and the zero entry ending the map.
  constexpr size_t  kSmallestHeader = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  // The header must hold whole 16-bit words for the checksum below, and cannot be longer than the
  // volume it describes.
  if (Header.HeaderLength < kSmallestHeader || (Header.HeaderLength % 2) != 0 ||
      Header.FvLength < Header.HeaderLength)
  {
    *Error = Where + ": header length " + Hex (Header.HeaderLength) + " is not valid";
    return false;
  }

  // Together with the test above, this puts the entire header and every later offset below
  // FvLength inside the buffer, so the checksum and block map can be read after it.
  if (Header.FvLength > Size - Offset) {
    *Error = Where + ": its length " + Hex (Header.FvLength) + " runs past the end of " + Context;
    return false;
  }

  if (CalculateSum16 (Base, Header.HeaderLength) != 0) {
    *Error = Where + ": the header checksum does not hold";
    return false;
  }

  // The block map states the volume's size a second time, as runs of equal blocks: 0x84 blocks of
  // 0x1000 bytes cover 0x84000, which must equal FvLength.
  UINT64  Mapped = 0;
  size_t  Entry  = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  for ( ; Entry + sizeof (EFI_FV_BLOCK_MAP_ENTRY) <= Header.HeaderLength; Entry += sizeof (EFI_FV_BLOCK_MAP_ENTRY)) {
    const auto  Blocks = Load<EFI_FV_BLOCK_MAP_ENTRY> (Base + Entry);
    if (Blocks.NumBlocks == 0 && Blocks.Length == 0) {
      break;
    }

    Mapped += (UINT64)Blocks.NumBlocks * Blocks.Length;
  }

  if (Mapped != Header.FvLength) {
    *Error = Where + ": its block map covers " + Hex (Mapped) + " bytes of " + Hex (Header.FvLength);
    return false;
  }

  VOLUME_FOUND  Found {};
  Found.Offset     = Offset;
  Found.Length     = (size_t)Header.FvLength;
  // The erase polarity tells what untouched flash reads as. Free space, state bits and the filling
  // after a rewritten file all depend on this byte.
  Found.Erased     = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  // Stands when the walk reaches the end without meeting free space: a full volume has FreeOffset
  // equal to Length and so zero bytes free.
  Found.FreeOffset = Found.Length;
  const bool  Ffs3 = SameGuid (Header.FileSystemGuid, EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID);
  Found.FileSystemKnown = Ffs3 || SameGuid (Header.FileSystemGuid, EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID);
  if (!Found.FileSystemKnown) {
    // Variable stores and the like: only their header can be checked.
    *Volume = std::move (Found);
    return true;
  }

  // File positions are aligned relative to the volume's start, not the buffer's, and the first
  // file follows the header at such a boundary. The body adds the file's size before the step
  // aligns again.
  for (size_t FileOffset = AlignUp (Header.HeaderLength, FV_FILE_ALIGNMENT); FileOffset < Found.Length;
       FileOffset = AlignUp (FileOffset, FV_FILE_ALIGNMENT))
  {
    // An erased header (or tail too short for one) begins the free space,
    // which must stay erased up to the volume's end.
    if (Found.Length - FileOffset < sizeof (EFI_FFS_FILE_HEADER) ||
        AllBytesAre (Base + FileOffset, sizeof (EFI_FFS_FILE_HEADER), Found.Erased))
    {
      Found.FreeOffset = FileOffset;
      // InsertFiles copies new files in from FreeOffset on and leaves the alignment gaps between
      // them as they are, so stray bytes here would end up between files.
      for (size_t Index = FileOffset; Index < Found.Length; Index++) {
        if (Base[Index] != Found.Erased) {
          *Error = Where + ": byte " + Hex (Index) + " of its free space (from " + Hex (FileOffset) +
                   ") is not erased";
          return false;
        }
      }

      break;
    }

    FILE_FOUND  File {};
    std::string Problem;
    if (!ReadFileSize (Base, Found.Length, FileOffset, Ffs3, &File, &Problem)) {
      *Error = "the file at " + Hex (FileOffset) + " of " + Where + " " + Problem;
      return false;
    }

    const std::string  Which = FileContext (Found, File, Context);
    // State bits in their set sense; a set bit is stored as the opposite of
    // the erase value.
    const UINT8  Stored = Base[FileOffset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)];
    // With an erase value of 0xFF a stored 0xF8 becomes 0x07: header construction, header valid
    // and data valid are set. With 0x00 the byte is already in this sense.
    const UINT8  State  = Stored ^ Found.Erased;
    if ((State & EFI_FILE_HEADER_VALID) == 0 || (State & EFI_FILE_HEADER_INVALID) != 0) {
      *Error = Which + ": its state byte " + Hex (Stored) + " does not mark a valid header";
      return false;
    }

    // This comes after ReadFileSize, which tells how long the header is and that it lies within
    // the volume.
    if (!HeaderChecksumHolds (Base + FileOffset, File.HeaderSize)) {
      *Error = Which + ": the header checksum does not hold";
      return false;
    }

    // Deleted files and files whose data was never completed are stepped over by their size but
    // not listed, and their data checksum is not tested. A set bit for a pending update does not
    // make a file dead.
    const bool  Live = (State & EFI_FILE_DATA_VALID) != 0 && (State & EFI_FILE_DELETED) == 0;
    if (Live) {
      if (!DataChecksumHolds (Base + FileOffset, File.HeaderSize, File.Size)) {
        *Error = Which + ": the data checksum does not hold";
        return false;
      }

      Found.Files.push_back (File);
    }

    FileOffset += File.Size;
  }

  *Volume = std::move (Found);
  return true;
}

namespace {

// Looks inside one volume-image file for LZMA sections holding volumes, and
// records the one holding the DXE core.
bool
SearchVolumeImageFile (const Bytes &Image, const IMAGE_LAYOUT &Layout, size_t VolumeIndex, size_t FileIndex,
                       std::vector<DXE_VOLUME_PLACE> *Found, std::string *Error)
{
  // The references point into Layout, which must not change during the search. Section offsets in
  // the visitor count from Start, the file's own header.
  const VOLUME_FOUND &Volume  = Layout.Volumes[VolumeIndex];
  const FILE_FOUND   &File    = Volume.Files[FileIndex];
  const UINT8 *const  Start   = Image.data () + Volume.Offset + File.Offset;
  const std::string   Context = FileContext (Volume, File, "the image");
  const EFI_GUID      Lzma    = LZMA_CUSTOM_DECOMPRESS_GUID;

  auto  Visit = [&](const SECTION_FOUND &Section) {
                  // Returning true passes over a section that is of no interest and lets the walk
                  // go on; false is kept for damage, which fails the whole image. Sections with
                  // the extended header are passed over too.
                  if (Section.Type != EFI_SECTION_GUID_DEFINED || Section.HeaderSize != sizeof (EFI_COMMON_SECTION_HEADER) ||
                      Section.Size < sizeof (EFI_GUID_DEFINED_SECTION))
                  {
                    return true;
                  }

                  const auto  Guided = Load<EFI_GUID_DEFINED_SECTION> (Start + Section.Offset);
                  if (!SameGuid (Guided.SectionDefinitionGuid, Lzma)) {
                    return true;
                  }

                  const std::string  Where = Context + ", LZMA section at " + Hex (Section.Offset);
                  // If DataOffset exceeds the section's size the subtraction wraps to a large
                  // number, and the last test catches that case. What remains must hold at least
                  // the LZMA header, whose fields are read below.
                  if (Guided.DataOffset < sizeof (EFI_GUID_DEFINED_SECTION) ||
                      Section.Size - Guided.DataOffset < kLzmaHeaderSize || Guided.DataOffset > Section.Size)
                  {
                    *Error = Where + ": data offset " + Hex (Guided.DataOffset) + " is not valid";
                    return false;
                  }

                  DXE_VOLUME_PLACE  Place {};
                  const UINT8      *Stream = Start + Section.Offset + Guided.DataOffset;
                  std::string       Problem;
                  if (!LzmaDecode (Stream, Section.Size - Guided.DataOffset, kDecompressLimit, &Place.Decompressed, &Problem)) {
                    *Error = Where + ": " + Problem;
                    return false;
                  }

                  // InsertFiles encodes the new stream with these same properties and dictionary
                  // size.
                  Place.LzmaProperties     = Stream[0];
                  Place.LzmaDictionarySize = Load<UINT32> (Stream + kLzmaDictionarySizeField);
                  Place.LzmaHeaderSize     = Load<UINT64> (Stream + kLzmaUncompressedField);
                  // All ones in the size field means the stream states no size, which is accepted
                  // on input; any other value has to match what was decoded.
                  if (Place.LzmaHeaderSize != MAX_UINT64 && Place.LzmaHeaderSize != Place.Decompressed.size ()) {
                    *Error = Where + ": the stream header states " + Hex (Place.LzmaHeaderSize) + " bytes, the stream holds " +
                             Hex (Place.Decompressed.size ());
                    return false;
                  }

                  // These indexes and offsets lead back from the decoded volume to the bytes
                  // InsertFiles must replace: flash volume, file, section, stream.
                  Place.FlashVolume   = VolumeIndex;
                  Place.ImageFile     = FileIndex;
                  Place.SectionOffset = Section.Offset;
                  Place.DataOffset    = Guided.DataOffset;

                  const Bytes &Inner  = Place.Decompressed;
                  const auto   Nested = [&](const SECTION_FOUND &InnerSection) {
                                          if (InnerSection.Type != EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
                                            return true;
                                          }

                                          VOLUME_FOUND  Candidate;
                                          // Passing the section's end as the buffer size keeps the
                                          // nested volume from claiming bytes of the section after
                                          // it. Candidate.Offset therefore counts from the start
                                          // of the decompressed data.
                                          if (!ReadVolume (Inner.data (), InnerSection.Offset + InnerSection.Size,
                                                           InnerSection.Offset + InnerSection.HeaderSize,
                                                           "the volume image in " + Where, &Candidate, Error))
                                          {
                                            return false;
                                          }

                                          Place.NestedVolumes.push_back (Candidate);
                                          return true;
                                        };
                  if (!WalkSections (Inner.data (), 0, 0, Inner.size (), "the volume image in " + Where, Nested, Error)) {
                    return false;
                  }

                  for (const VOLUME_FOUND &Candidate : Place.NestedVolumes) {
                    for (const FILE_FOUND &Inside : Candidate.Files) {
                      // The DXE core's file type is what identifies a DXE volume. The break gives
                      // a volume one entry even if it held two such files.
                      if (Inside.Type == EFI_FV_FILETYPE_DXE_CORE) {
                        // Place is copied, not moved, because the enclosing loop is still running
                        // over its NestedVolumes and a further volume may match as well.
                        DXE_VOLUME_PLACE  Copy = Place;
                        Copy.Volume = Candidate;
                        Found->push_back (std::move (Copy));
                        break;
                      }
                    }
                  }

                  return true;
                };

  return WalkSections (Start, 0, File.HeaderSize, File.Size, Context, Visit, Error);
}

}  // namespace

// Works in three passes: find the flash volumes, search their volume-image files for the one DXE
// volume, then check that its file can be rewritten in place. InsertFiles, CheckInsertedImage and
// MeasureFreeSpace all start from this layout, which is assigned only on success.
bool
ReadImage (const Bytes &Image, IMAGE_LAYOUT *Layout, std::string *Error)
{
  IMAGE_LAYOUT  Read;
  for (size_t Offset = 0; Image.size () - Offset >= sizeof (EFI_FIRMWARE_VOLUME_HEADER); ) {
    // Only the signature is tested here. Once it matches, a volume that fails ReadVolume fails the
    // image and is not skipped as a gap.
    if (Load<UINT32> (Image.data () + Offset + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
      Offset += kVolumeSearchStep;
      // Without this the loop's unsigned subtraction would wrap: in an image of 0x1800 bytes the
      // step from 0x1000 goes to 0x2000, past the end.
      if (Offset > Image.size ()) {
        break;
      }

      continue;
    }

    VOLUME_FOUND  Volume;
    if (!ReadVolume (Image.data (), Image.size (), Offset, "the image", &Volume, Error)) {
      return false;
    }

    // Adds at least the header's length, so the scan advances, and ReadVolume has made sure the
    // result is not beyond the image.
    Offset += Volume.Length;
    Read.Volumes.push_back (std::move (Volume));
  }

  if (Read.Volumes.empty ()) {
    *Error = "image layout not understood: no firmware volume in the image";
    return false;
  }

  std::vector<DXE_VOLUME_PLACE>  Found;
  for (size_t VolumeIndex = 0; VolumeIndex < Read.Volumes.size (); VolumeIndex++) {
    const VOLUME_FOUND &Volume = Read.Volumes[VolumeIndex];
    for (size_t FileIndex = 0; FileIndex < Volume.Files.size (); FileIndex++) {
      if (Volume.Files[FileIndex].Type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE &&
          !SearchVolumeImageFile (Image, Read, VolumeIndex, FileIndex, &Found, Error))
      {
        return false;
      }
    }
  }

  // With two candidates there is no telling which one the files belong in, so that is refused just
  // like none.
  if (Found.size () != 1) {
    *Error = Found.empty ()
             ? "image layout not understood: no DXE volume (a volume holding the DXE core) inside an LZMA-compressed "
               "volume-image file"
             : "image layout not understood: more than one DXE volume";
    return false;
  }

  // The rewrite below grows or shrinks the volume-image file in place: it
  // must be the last file of its volume, hold nothing but the LZMA section
  // and use the 24-bit size forms.
  DXE_VOLUME_PLACE   &Place   = Found.front ();
  const VOLUME_FOUND &Flash   = Read.Volumes[Place.FlashVolume];
  const FILE_FOUND   &File    = Flash.Files[Place.ImageFile];
  // A file at 0x48 of size 0x1005 ends at 0x104D, so free space could begin at 0x1050. A larger
  // FreeOffset means something follows, be it a deleted file that Flash.Files does not list.
  const size_t        FileEnd = AlignUp (File.Offset + File.Size, FV_FILE_ALIGNMENT);
  const UINT8 *const  Start   = Image.data () + Flash.Offset + File.Offset;
  const std::string   Which   = FileContext (Flash, File, "the image");
  if (FileEnd < Flash.FreeOffset) {
    *Error = "image layout not understood: files follow " + Which;
    return false;
  }

  // Rounding the section's end up allows for its alignment padding: if it ends at 0x1001, a file
  // size up to 0x1004 passes and 0x1005 is refused.
  const size_t  SectionSize = Read24 (Start + Place.SectionOffset);
  if (File.HeaderSize != sizeof (EFI_FFS_FILE_HEADER) || SectionSize == FFS_MAX_24BIT_SIZE ||
      AlignUp (Place.SectionOffset + SectionSize, FFS_SECTION_ALIGNMENT) < File.Size)
  {
    *Error = "image layout not understood: " + Which + " holds more than its LZMA section, or uses the large size forms";
    return false;
  }

  // Comes last because Place refers into Found, and Flash and File refer into Read, both of which
  // are moved from here.
  Read.Dxe = std::move (Place);
  *Layout  = std::move (Read);
  return true;
}

// Accepts a file only if its bytes can be copied into the volume as they are. The state byte is
// not tested, since InsertFiles sets it. Found is assigned only on success.
bool
CheckInputFile (const INPUT_FILE &File, FILE_FOUND *Found, std::string *Error)
{
  const std::string  Where = File.Name;
  if (File.Data.size () < sizeof (EFI_FFS_FILE_HEADER)) {
    *Error = Where + ": not a firmware file: " + std::to_string (File.Data.size ()) + " bytes, shorter than a file header";
    return false;
  }

  FILE_FOUND   Read {};
  std::string  Problem;
  // The large-file form is refused whatever the target volume's file system, so HeaderSize is the
  // ordinary one from here on.
  if (!ReadFileSize (File.Data.data (), File.Data.size (), 0, false, &Read, &Problem)) {
    *Error = Where + ": the firmware file " + Problem;
    return false;
  }

  // ReadFileSize has refused a size beyond the data, so this catches extra bytes after the file.
  // InsertFiles relies on it: it reserves Input.Size bytes but copies Data.size ().
  if (Read.Size != File.Data.size ()) {
    *Error = Where + ": the file header states " + Hex (Read.Size) + " bytes, the file holds " + Hex (File.Data.size ());
    return false;
  }

  if (!HeaderChecksumHolds (File.Data.data (), Read.HeaderSize)) {
    *Error = Where + ": the file header checksum does not hold";
    return false;
  }

  if (!DataChecksumHolds (File.Data.data (), Read.HeaderSize, Read.Size)) {
    *Error = Where + ": the file data checksum does not hold";
    return false;
  }

  // InsertFiles places files on 8-byte boundaries and adds no pad files, so it could not honour a
  // stricter request.
  if ((Read.Attributes & (FFS_ATTRIB_DATA_ALIGNMENT | FFS_ATTRIB_DATA_ALIGNMENT_2)) != 0) {
    *Error = Where + ": the file asks for data alignment beyond 8 bytes, which this tool does not place";
    return false;
  }

  if (Read.Type == EFI_FV_FILETYPE_FFS_PAD) {
    *Error = Where + ": a pad file carries nothing to add";
    return false;
  }

  // The DXE core reads a file's sections up to the file's end: a section
  // that does not fit, or padding after the last one, makes it refuse the
  // file without a word (seen in OVMF), and the driver would never start.
  if (Read.Type != EFI_FV_FILETYPE_RAW) {
    // Starts at the header's end, so a file with no data at all passes, its last end being equal
    // to its size.
    size_t      LastEnd = Read.HeaderSize;
    const auto  Visit   = [&LastEnd](const SECTION_FOUND &Section) {
                            LastEnd = Section.Offset + Section.Size;
                            return true;
                          };
    if (!WalkSections (File.Data.data (), 0, Read.HeaderSize, Read.Size, Where + ": the firmware file", Visit, Error)) {
      return false;
    }

    if (LastEnd != Read.Size) {
      *Error = Where + ": " + std::to_string (Read.Size - LastEnd) +
               " bytes of padding follow the last section, which the DXE core refuses";
      return false;
    }
  }

  *Found = Read;
  return true;
}

// Plans before it writes: all inputs are checked and given offsets, then the DXE volume is filled
// in a copy, recompressed and put into a copy of the image. That copy is read back before Result
// is assigned, so a failure leaves Result as it was.
bool
InsertFiles (const Bytes &Image, const std::vector<INPUT_FILE> &Files, INSERTED_IMAGE *Result, std::string *Error)
{
  IMAGE_LAYOUT  Layout;
  if (!ReadImage (Image, &Layout, Error)) {
    return false;
  }

  if (Files.empty ()) {
    *Error = "no firmware file to add";
    return false;
  }

  const DXE_VOLUME_PLACE &Dxe = Layout.Dxe;
  INSERTED_IMAGE          Made;
  std::vector<size_t>     Offsets;
  // End runs through the free space as files are placed. With FreeOffset 0x100 and files of 0x45
  // and 0x30 bytes, the first goes to 0x100 and ends at 0x145, the second goes to 0x148 and ends
  // at 0x178.
  size_t                  End = Dxe.Volume.FreeOffset;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    FILE_FOUND  Input;
    if (!CheckInputFile (Files[Index], &Input, Error)) {
      return false;
    }

    for (const FILE_FOUND &Present : Dxe.Volume.Files) {
      if (SameGuid (Present.Name, Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is already in the DXE volume";
        return false;
      }
    }

    // The volume's list does not yet hold files from this same call, so they are compared among
    // themselves. Made.Added has one name per file already accepted, in the order of Files, so
    // Earlier indexes both.
    for (size_t Earlier = 0; Earlier < Index; Earlier++) {
      if (SameGuid (Made.Added[Earlier], Input.Name)) {
        *Error = Files[Index].Name + ": file " + FormatGuid (Input.Name) + " is also given by " + Files[Earlier].Name;
        return false;
      }
    }

    Made.Added.push_back (Input.Name);
    Offsets.push_back (AlignUp (End, FV_FILE_ALIGNMENT));
    End = Offsets.back () + Input.Size;
  }

  // The volume's header and length stay as they are: the firmware maps it at
  // a fixed place and size, and a file beyond that is never seen.
  if (End > Dxe.Volume.Length) {
    *Error = "too little free space in the DXE volume: the files need " + Hex (End - Dxe.Volume.FreeOffset) +
             " bytes, " + Hex (Dxe.Volume.Length - Dxe.Volume.FreeOffset) + " are free";
    return false;
  }

  // The whole decompressed stream is copied, so sections and volumes around the DXE volume are
  // carried over and its size does not change.
  Made.DxeStream = Dxe.Decompressed;
  UINT8 *const  Volume = Made.DxeStream.data () + Dxe.Volume.Offset;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    std::memcpy (Volume + Offsets[Index], Files[Index].Data.data (), Files[Index].Data.size ());
    // The state is stored in this volume's polarity, whatever the input file had. The header
    // checksum leaves this byte out, so it still holds.
    Volume[Offsets[Index] + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = kStateComplete ^ Dxe.Volume.Erased;
  }

  Bytes  Compressed;
  if (!LzmaEncode (Made.DxeStream, Dxe.LzmaProperties, Dxe.LzmaDictionarySize, &Compressed, Error)) {
    return false;
  }

  // The volume-image file anew: header and anything before the section as
  // they were, the section header with its new size, the new stream.
  const VOLUME_FOUND &Flash = Layout.Volumes[Dxe.FlashVolume];
  const FILE_FOUND   &File  = Flash.Files[Dxe.ImageFile];
  const UINT8 *const  Old   = Image.data () + Flash.Offset + File.Offset;
  // DataOffset counts from the section's header to the stream, so the sum is the section's full
  // size: 0x18 and a stream of 0x2000 bytes make 0x2018.
  const size_t        SectionSize = Dxe.DataOffset + Compressed.size ();
  // The second sum is the size of the whole new file. As the section lies behind the file header,
  // this bound also keeps the section's own size below the all-ones value that would mark an
  // extended header.
  if (SectionSize > FFS_MAX_24BIT_SIZE || Dxe.SectionOffset + SectionSize > FFS_MAX_24BIT_SIZE) {
    *Error = "the recompressed volume image of " + Hex (Compressed.size ()) + " bytes does not fit a 24-bit size";
    return false;
  }

  Bytes  NewFile (Old, Old + Dxe.SectionOffset + Dxe.DataOffset);
  NewFile.insert (NewFile.end (), Compressed.begin (), Compressed.end ());
  Write24 (NewFile.data () + Dxe.SectionOffset, (UINT32)SectionSize);
  Write24 (NewFile.data () + OFFSET_OF (EFI_FFS_FILE_HEADER, Size), (UINT32)NewFile.size ());
  // Both size fields must be final by now: the file's size is covered by the header checksum, the
  // section's by the data checksum where one is used.
  SealFile (NewFile.data (), File.HeaderSize, NewFile.size ());

  // The old file's bytes count as room because the new one overwrites them, so the limit is
  // measured from the file's start, not from FreeOffset. The copy and the fill below both depend
  // on this test.
  if (File.Offset + NewFile.size () > Flash.Length) {
    *Error = "too little free space in the volume at " + Hex (Flash.Offset) + ": the recompressed volume image file needs " +
             Hex (NewFile.size ()) + " bytes, " + Hex (Flash.Length - File.Offset) + " are there";
    return false;
  }

  Made.Image = Image;
  UINT8 *const  Target = Made.Image.data () + Flash.Offset + File.Offset;
  std::memcpy (Target, NewFile.data (), NewFile.size ());
  // Clears what a longer old file leaves behind. Any such remains would make ReadVolume refuse the
  // volume, as they would lie in its free space.
  std::memset (Target + NewFile.size (), Flash.Erased, Flash.Length - File.Offset - NewFile.size ());

  if (!CheckInsertedImage (Made.Image, Made, Error)) {
    return false;
  }

  *Result = std::move (Made);
  return true;
}

// Parses the finished bytes from scratch instead of relying on the layout used to make them, so a
// wrong size, checksum or stream shows up here.
bool
CheckInsertedImage (const Bytes &Image, const INSERTED_IMAGE &Expected, std::string *Error)
{
  IMAGE_LAYOUT  Layout;
  std::string   Problem;
  if (!ReadImage (Image, &Layout, &Problem)) {
    *Error = "the image written does not read back: " + Problem;
    return false;
  }

  // Stricter than ReadImage about the header's size: a stream that states no size passes there but
  // fails here, because all ones never equals the real length.
  if (Layout.Dxe.Decompressed != Expected.DxeStream || Layout.Dxe.LzmaHeaderSize != Expected.DxeStream.size ()) {
    *Error = "the image written does not decompress to the DXE volume made";
    return false;
  }

  for (const EFI_GUID &Name : Expected.Added) {
    bool  Listed = false;
    for (const FILE_FOUND &File : Layout.Dxe.Volume.Files) {
      Listed = Listed || SameGuid (File.Name, Name);
    }

    if (!Listed) {
      *Error = "the image written does not list file " + FormatGuid (Name) + " in its DXE volume";
      return false;
    }
  }

  return true;
}

// Reports two separate limits: room in the flash volume for the compressed file to grow, and room
// in the decompressed DXE volume for files to be added. InsertFiles can fail on either.
bool
MeasureFreeSpace (const Bytes &Image, FREE_SPACE *Free, std::string *Error)
{
  IMAGE_LAYOUT  Layout;
  if (!ReadImage (Image, &Layout, Error)) {
    return false;
  }

  // FreeOffset is already aligned for the next file, so padding after the last one is not counted
  // as free.
  const VOLUME_FOUND &Flash = Layout.Volumes[Layout.Dxe.FlashVolume];
  Free->FlashVolume = Flash.Length - Flash.FreeOffset;
  Free->DxeVolume   = Layout.Dxe.Volume.Length - Layout.Dxe.Volume.FreeOffset;
  return true;
}

}  // namespace FvInsert
