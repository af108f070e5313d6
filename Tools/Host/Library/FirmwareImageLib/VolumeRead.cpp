// Volumes, files and sections read back as the firmware reads them. The
// buffer is untrusted input: every offset and size read from it is checked
// against the buffer it points into before it is followed.
#include "FirmwareImageLib.h"

#include <algorithm>

namespace FirmwareImage {

// The caller must make sure that a plain EFI_FFS_FILE_HEADER fits at Offset, as ReadVolumeFiles
// does before calling. *File is written only on success. *Problem gets the end of a sentence,
// which the caller completes with the file's place.
bool
ReadFileHeader (const UINT8 *Volume, size_t Length, size_t Offset, bool LargeFilesAllowed, FileFound *File,
                std::string *Problem)
{
  const UINT8 *const Header = Volume + Offset;
  FileFound          Read {};
  Read.Offset     = Offset;
  Read.Attributes = Header[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)];
  Read.Type       = Header[OFFSET_OF (EFI_FFS_FILE_HEADER, Type)];
  std::memcpy (&Read.Name, Header, sizeof (EFI_GUID));
  Read.HeaderSize = sizeof (EFI_FFS_FILE_HEADER);
  Read.Size       = Read24 (Header + OFFSET_OF (EFI_FFS_FILE_HEADER, Size));
  if ((Read.Attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    // The longer header must fit before ExtendedSize is read from it.
    if (!LargeFilesAllowed || Length - Offset < sizeof (EFI_FFS_FILE_HEADER2)) {
      *Problem = "has the large-file form, which " +
                 std::string (LargeFilesAllowed ? "is cut off" : "an FFS2 volume cannot hold");
      return false;
    }

    Read.HeaderSize = sizeof (EFI_FFS_FILE_HEADER2);
    // In the large form the 64-bit size replaces the 24-bit one read above.
    Read.Size       = (size_t)LoadField<UINT64> (Header + OFFSET_OF (EFI_FFS_FILE_HEADER2, ExtendedSize));
  }

  // Size counts the header too. The lower bound keeps Size - HeaderSize from wrapping in later
  // code and makes a walk over the files move forward. The upper bound is compared with the room
  // left, not by adding to Offset, so a huge size cannot overflow: at offset 0xF00 of 0x1000
  // bytes, at most 0x100 is accepted.
  if (Read.Size < Read.HeaderSize || Read.Size > Length - Offset) {
    *Problem = "has size " + HexText (Read.Size) + ", which " +
               (Read.Size < Read.HeaderSize ? "is smaller than its header" : "runs past its end");
    return false;
  }

  *File = Read;
  return true;
}

// Calls Visit for each section in [Begin, End), with offsets counted from Data, which is also the
// base for the alignment. When Visit returns false the walk stops and returns false without
// setting *Error, so a visitor that refuses a section has to leave its own message.
bool
WalkSections (const UINT8 *Data, size_t Begin, size_t End, const std::string &Context, const SectionVisit &Visit,
              std::string *Error)
{
  // The last section needs no padding after it: if rounding up carries Offset past End, the loop
  // just ends.
  for (size_t Offset = Begin; Offset < End; Offset = AlignUp (Offset, FFS_SECTION_ALIGNMENT)) {
    if (End - Offset < sizeof (EFI_COMMON_SECTION_HEADER)) {
      *Error = Context + ": a section header at " + HexText (Offset) + " is cut off";
      return false;
    }

    // The common header is a 24-bit size followed by the type byte.
    SectionFound Section { Offset, Read24 (Data + Offset), sizeof (EFI_COMMON_SECTION_HEADER), Data[Offset + 3] };
    // This value in the 24-bit field says that the real size is in the 32-bit field of the longer
    // header.
    if (Section.Size == FFS_MAX_24BIT_SIZE) {
      if (End - Offset < sizeof (EFI_COMMON_SECTION_HEADER2)) {
        *Error = Context + ": a section header at " + HexText (Offset) + " is cut off";
        return false;
      }

      Section.Size       = LoadField<UINT32> (Data + Offset + OFFSET_OF (EFI_COMMON_SECTION_HEADER2, ExtendedSize));
      Section.HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER2);
    }

    // A size below the header's, zero included, would stall the walk or make the visitor's body
    // size wrap.
    if (Section.Size < Section.HeaderSize || Section.Size > End - Offset) {
      *Error = Context + ": the section at " + HexText (Offset) + " has size " + HexText (Section.Size) +
               ", which does not fit";
      return false;
    }

    if (!Visit (Section)) {
      return false;
    }

    Offset += Section.Size;
  }

  return true;
}

// Names a file for messages from the inside out: the file, its volume, then whatever VolumeContext
// says holds the volume.
std::string
FileContext (const VolumeFound &Volume, const FileFound &File, const std::string &VolumeContext)
{
  return "file " + FormatGuid (File.Name) + " at " + HexText (File.Offset) + " of the volume at " +
         HexText (Volume.Offset) + " of " + VolumeContext;
}

namespace {

// UCS-2 up to its NUL (or the end), as ASCII for a listing.
std::string
Ucs2Text (const UINT8 *Data, size_t Size)
{
  std::string Text;
  // Takes two bytes at a time, little-endian. An odd byte at the end is ignored.
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    const UINT16 Char = (UINT16)(Data[Index] | (Data[Index + 1] << 8));
    if (Char == 0) {
      break;
    }

    Text.push_back (Char >= 0x20 && Char <= 0x7E ? (char)Char : '?');
  }

  return Text;
}

}  // namespace

// Looks up a file's user-interface name and version among its top-level sections; sections nested
// in others are not opened. File should come from ReadFileHeader, whose size checks keep the walk
// inside the volume.
FileNames
ReadFileNames (const UINT8 *Volume, const FileFound &File)
{
  FileNames Names;
  // The contents of these types are not a run of sections, so there is nothing to walk.
  if (File.Type == EFI_FV_FILETYPE_RAW || File.Type == EFI_FV_FILETYPE_FFS_PAD) {
    return Names;
  }

  const UINT8 *const Start = Volume + File.Offset;
  FileNames          Read;
  std::string        Ignored;
  const auto         Visit = [&] (const SectionFound &Section) {
    const UINT8 *const Body = Start + Section.Offset + Section.HeaderSize;
    const size_t       Size = Section.Size - Section.HeaderSize;
    // The first section of each kind wins, and later ones are passed over.
    if (Section.Type == EFI_SECTION_USER_INTERFACE && !Read.HasUiName) {
      Read.HasUiName = true;
      Read.UiName    = Ucs2Text (Body, Size);
    } else if (Section.Type == EFI_SECTION_VERSION && !Read.HasVersion && Size >= 2) {
      // The body starts with a 16-bit build number, and the version text follows. The Size check
      // above covers those two bytes.
      Read.HasVersion  = true;
      Read.BuildNumber = (UINT16)(Body[0] | (Body[1] << 8));
      Read.Version     = Ucs2Text (Body + 2, Size - 2);
    }

    return true;
  };
  // The result is all or nothing: if a section further on is malformed, names already found are
  // dropped and the caller gets empty ones, without an error.
  if (WalkSections (Start, File.HeaderSize, File.Size, "", Visit, &Ignored)) {
    Names = Read;
  }

  return Names;
}

std::string
FileTypeName (EFI_FV_FILETYPE Type)
{
  switch (Type) {
    case EFI_FV_FILETYPE_RAW:
      return "RAW";
    case EFI_FV_FILETYPE_FREEFORM:
      return "FREEFORM";
    case EFI_FV_FILETYPE_SECURITY_CORE:
      return "SECURITY_CORE";
    case EFI_FV_FILETYPE_PEI_CORE:
      return "PEI_CORE";
    case EFI_FV_FILETYPE_DXE_CORE:
      return "DXE_CORE";
    case EFI_FV_FILETYPE_PEIM:
      return "PEIM";
    case EFI_FV_FILETYPE_DRIVER:
      return "DRIVER";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER:
      return "COMBINED_PEIM_DRIVER";
    case EFI_FV_FILETYPE_APPLICATION:
      return "APPLICATION";
    case EFI_FV_FILETYPE_SMM:
      return "SMM";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE:
      return "FIRMWARE_VOLUME_IMAGE";
    case EFI_FV_FILETYPE_COMBINED_SMM_DXE:
      return "COMBINED_SMM_DXE";
    case EFI_FV_FILETYPE_SMM_CORE:
      return "SMM_CORE";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "FFS_PAD";
    default:
      // Types without a name here are shown by number, so that a listing can still tell them
      // apart.
      return HexText (Type);
  }
}

namespace {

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

// The header, its checksum and a block map that covers the volume's length.
bool
ReadVolumeHeader (const UINT8 *Data, size_t Size, size_t Offset, const std::string &Context, const std::string &Where,
                  EFI_FIRMWARE_VOLUME_HEADER *Header, std::string *Error)
{
  // Offset is compared first, since Size - Offset would wrap if it were beyond the end.
  if (Offset > Size || Size - Offset < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) {
    *Error = Where + ": its header is cut off";
    return false;
  }

  const UINT8 *const               Base = Data + Offset;
  const EFI_FIRMWARE_VOLUME_HEADER Read = LoadField<EFI_FIRMWARE_VOLUME_HEADER> (Base);
  if (Read.Signature != EFI_FVH_SIGNATURE) {
    *Error = Where + ": no volume signature \"_FVH\" there";
    return false;
  }

  // Header, at least one block-map entry and the zero entry ending the map.
  constexpr size_t kSmallestHeader = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  // An odd length is refused because CalculateSum16 works in whole words and would leave the last
  // byte out.
  if (Read.HeaderLength < kSmallestHeader || (Read.HeaderLength % 2) != 0 || Read.FvLength < Read.HeaderLength) {
    *Error = Where + ": header length " + HexText (Read.HeaderLength) + " is not valid";
    return false;
  }

  // With FvLength at least HeaderLength, this also proves that the whole header lies in the
  // buffer, which the checksum and the block map loop below rely on.
  if (Read.FvLength > Size - Offset) {
    *Error = Where + ": its length " + HexText (Read.FvLength) + " runs past the end of " + Context;
    return false;
  }

  // The stored checksum is part of the sum, so an intact header adds up to zero.
  if (CalculateSum16 (Base, Read.HeaderLength) != 0) {
    *Error = Where + ": the header checksum does not hold";
    return false;
  }

  // Adds up the runs of equal blocks until the zero entry or the header's end. For example, 16
  // blocks of 0x1000 bytes map 0x10000. The cast widens the product, which may not fit in 32 bits.
  UINT64 Mapped = 0;
  size_t Entry  = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  for (; Entry + sizeof (EFI_FV_BLOCK_MAP_ENTRY) <= Read.HeaderLength; Entry += sizeof (EFI_FV_BLOCK_MAP_ENTRY)) {
    const auto Blocks = LoadField<EFI_FV_BLOCK_MAP_ENTRY> (Base + Entry);
    if (Blocks.NumBlocks == 0 && Blocks.Length == 0) {
      break;
    }

    Mapped += (UINT64)Blocks.NumBlocks * Blocks.Length;
  }

  if (Mapped != Read.FvLength) {
    *Error = Where + ": its block map covers " + HexText (Mapped) + " bytes of " + HexText (Read.FvLength);
    return false;
  }

  *Header = Read;
  return true;
}

// The files of an FFS2/FFS3 volume, from the first 8-byte boundary after
// its header up to the erased free space, which must stay erased to the end.
bool
ReadVolumeFiles (const UINT8 *Base, size_t HeaderLength, bool Ffs3, const std::string &Context,
                 const std::string &Where, VolumeFound *Found, std::string *Error)
{
  for (size_t FileOffset = AlignUp (HeaderLength, FV_FILE_ALIGNMENT); FileOffset < Found->Length;
       FileOffset        = AlignUp (FileOffset, FV_FILE_ALIGNMENT))
  {
    // An erased header (or tail too short for one) begins the free space.
    if (Found->Length - FileOffset < sizeof (EFI_FFS_FILE_HEADER) ||
        AllBytesAre (Base + FileOffset, sizeof (EFI_FFS_FILE_HEADER), Found->Erased))
    {
      // If files fill the volume to its end, this is not reached and FreeOffset keeps the volume's
      // length, set by ReadVolume.
      Found->FreeOffset       = FileOffset;
      const UINT8 *const Free = Base + FileOffset;
      const size_t       Size = Found->Length - FileOffset;
      const UINT8 *const Dirty =
        std::find_if (Free, Free + Size, [Found] (UINT8 Byte) { return Byte != Found->Erased; });
      // A stray byte here could be a file that lies beyond a gap, which the walk would otherwise
      // miss silently.
      if (Dirty != Free + Size) {
        *Error = Where + ": byte " + HexText (FileOffset + (size_t)(Dirty - Free)) + " of its free space (from " +
                 HexText (FileOffset) + ") is not erased";
        return false;
      }

      break;
    }

    FileFound   File {};
    std::string Problem;
    if (!ReadFileHeader (Base, Found->Length, FileOffset, Ffs3, &File, &Problem)) {
      Error->assign ("the file at ")
        .append (HexText (FileOffset))
        .append (" of ")
        .append (Where)
        .append (" ")
        .append (Problem);
      return false;
    }

    const std::string Which = FileContext (*Found, File, Context);
    // State bits in their set sense; a set bit is stored as the opposite of
    // the erase value.
    const UINT8 Stored = Base[FileOffset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)];
    // With erase value 0xFF, a stored 0xF8 becomes 0x07; with 0x00, a stored 0x07 stays 0x07. The
    // tests below then serve both polarities.
    const UINT8 State  = Stored ^ Found->Erased;
    if ((State & EFI_FILE_HEADER_VALID) == 0 || (State & EFI_FILE_HEADER_INVALID) != 0) {
      *Error = Which + ": its state byte " + HexText (Stored) + " does not mark a valid header";
      return false;
    }

    // This comes after ReadFileHeader, which has shown that the header, long or short, lies in the
    // volume.
    if (!HeaderChecksumHolds (Base + FileOffset, File.HeaderSize)) {
      *Error = Which + ": the header checksum does not hold";
      return false;
    }

    // Files that are deleted or whose data was never completed are not listed, and their data is
    // not checked. Their headers must still hold, because their sizes lead to the next file.
    const bool Live = (State & EFI_FILE_DATA_VALID) != 0 && (State & EFI_FILE_DELETED) == 0;
    if (Live) {
      if (!DataChecksumHolds (Base + FileOffset, File.HeaderSize, File.Size)) {
        *Error = Which + ": the data checksum does not hold";
        return false;
      }

      Found->Files.push_back (File);
    }

    // The loop's step then rounds up to the next boundary: a file of 0x2D bytes at 0x48 ends at
    // 0x75, and the next one is sought at 0x78.
    FileOffset += File.Size;
  }

  return true;
}

}  // namespace

// Checks the header first, since the file walk depends on its lengths, then the files if the file
// system is a known one. *Volume is written only when everything has passed; on failure *Error
// names the place.
bool
ReadVolume (const UINT8 *Data, size_t Size, size_t Offset, const std::string &Context, VolumeFound *Volume,
            std::string *Error)
{
  const std::string          Where = "the volume at " + HexText (Offset) + " of " + Context;
  EFI_FIRMWARE_VOLUME_HEADER Header;
  if (!ReadVolumeHeader (Data, Size, Offset, Context, Where, &Header, Error)) {
    return false;
  }

  VolumeFound Found {};
  Found.Offset          = Offset;
  Found.Length          = (size_t)Header.FvLength;
  // The value of an erased byte, used both to find the free space and to read the state bits.
  Found.Erased          = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  Found.FreeOffset      = Found.Length;
  const bool Ffs3       = SameGuid (Header.FileSystemGuid, EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID);
  Found.FileSystemKnown = Ffs3 || SameGuid (Header.FileSystemGuid, EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID);
  Found.Ffs3            = Ffs3;
  // The extended header (its name) lies inside the volume, after the header.
  if (Header.ExtHeaderOffset != 0 && Header.ExtHeaderOffset >= Header.HeaderLength &&
      Header.ExtHeaderOffset <= Found.Length - sizeof (EFI_FIRMWARE_VOLUME_EXT_HEADER))
  {
    // An offset outside the bounds tested above is not an error; the volume just stays without a
    // name. The subtraction in that test cannot wrap, because ReadVolumeHeader accepts no volume
    // shorter than its own header, which is larger than the extended one.
    const auto Ext = LoadField<EFI_FIRMWARE_VOLUME_EXT_HEADER> (Data + Offset + Header.ExtHeaderOffset);
    Found.HasName  = true;
    Found.Name     = Ext.FvName;
  }

  // Variable stores and the like: only their header can be checked.
  if (Found.FileSystemKnown &&
      !ReadVolumeFiles (Data + Offset, Header.HeaderLength, Ffs3, Context, Where, &Found, Error))
  {
    return false;
  }

  *Volume = std::move (Found);
  return true;
}

}  // namespace FirmwareImage
