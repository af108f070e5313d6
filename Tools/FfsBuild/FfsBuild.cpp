// Firmware file and volume layout, as the DXE core's firmware volume driver
// reads it back: a file whose header checksum fails is skipped by the
// dispatcher without a word, so every integrity byte is computed here.
#include "FfsBuild.h"

#include <cstring>

namespace FfsBuild {

UINT8
CalculateSum8 (const UINT8 *Buffer, size_t Size)
{
  UINT8  Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Sum = (UINT8)(Sum + Buffer[Index]);
  }

  return Sum;
}

UINT8
CalculateCheckSum8 (const UINT8 *Buffer, size_t Size)
{
  return (UINT8)(0x100 - CalculateSum8 (Buffer, Size));
}

UINT16
CalculateSum16 (const UINT8 *Buffer, size_t Size)
{
  UINT16  Sum = 0;
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Sum = (UINT16)(Sum + (Buffer[Index] | (Buffer[Index + 1] << 8)));
  }

  return Sum;
}

UINT16
CalculateCheckSum16 (const UINT8 *Buffer, size_t Size)
{
  return (UINT16)(0x10000 - CalculateSum16 (Buffer, Size));
}

void
Write24 (UINT8 (&Field)[3], UINT32 Value)
{
  Field[0] = (UINT8)Value;
  Field[1] = (UINT8)(Value >> 8);
  Field[2] = (UINT8)(Value >> 16);
}

UINT32
Read24 (const UINT8 (&Field)[3])
{
  return Field[0] | (Field[1] << 8) | ((UINT32)Field[2] << 16);
}

namespace {

size_t
AlignUp (size_t Value, size_t Alignment)
{
  return (Value + Alignment - 1) / Alignment * Alignment;
}

template <typename T>
void
AppendStruct (Bytes &Out, const T &Value)
{
  const UINT8  *Raw = reinterpret_cast<const UINT8 *>(&Value);
  Out.insert (Out.end (), Raw, Raw + sizeof (T));
}

}  // namespace

bool
AppendSection (Bytes &Sections, EFI_SECTION_TYPE Type, const Bytes &Data, std::string *Error)
{
  // Larger sections need the extended header, which this packer does not write.
  if (Data.size () > FFS_MAX_24BIT_SIZE - sizeof (EFI_COMMON_SECTION_HEADER)) {
    *Error = "section of " + std::to_string (Data.size ()) + " bytes does not fit a 24-bit section size";
    return false;
  }

  EFI_COMMON_SECTION_HEADER  Header {};
  Write24 (Header.Size, (UINT32)(sizeof (Header) + Data.size ()));
  Header.Type = Type;

  Sections.resize (AlignUp (Sections.size (), FFS_SECTION_ALIGNMENT), 0x00);
  AppendStruct (Sections, Header);
  Sections.insert (Sections.end (), Data.begin (), Data.end ());
  return true;
}

Bytes
UserInterfaceName (std::u16string_view Name)
{
  Bytes  Out;
  for (char16_t Char : Name) {
    Out.push_back ((UINT8)Char);
    Out.push_back ((UINT8)(Char >> 8));
  }

  Out.push_back (0);
  Out.push_back (0);
  return Out;
}

Bytes
DependencyPushEnd (const EFI_GUID &Protocol)
{
  Bytes  Out;
  Out.push_back (EFI_DEP_PUSH);
  AppendStruct (Out, Protocol);
  Out.push_back (EFI_DEP_END);
  return Out;
}

bool
BuildFile (const EFI_GUID &Name, EFI_FV_FILETYPE Type, const Bytes &Sections, Bytes *File, std::string *Error)
{
  if (Sections.size () > FFS_MAX_24BIT_SIZE - sizeof (EFI_FFS_FILE_HEADER)) {
    *Error = "file of " + std::to_string (Sections.size ()) + " section bytes does not fit a 24-bit file size";
    return false;
  }

  EFI_FFS_FILE_HEADER  Header {};
  Header.Name       = Name;
  Header.Type       = Type;
  Header.Attributes = 0;  // no data checksum, no alignment demand
  Write24 (Header.Size, (UINT32)(sizeof (Header) + Sections.size ()));

  // The header checksum is taken with the file checksum and the state byte
  // at zero: both change after the header is written (state bits are set one
  // by one as the file is committed to flash).
  Header.IntegrityCheck.Checksum16      = 0;
  Header.State                          = 0;
  Header.IntegrityCheck.Checksum.Header = CalculateCheckSum8 (reinterpret_cast<const UINT8 *>(&Header), sizeof (Header));
  Header.IntegrityCheck.Checksum.File   = FFS_FIXED_CHECKSUM;
  Header.State                          = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

  Bytes  Out;
  AppendStruct (Out, Header);
  Out.insert (Out.end (), Sections.begin (), Sections.end ());
  *File = std::move (Out);
  return true;
}

bool
BuildVolume (const Bytes &File, UINT32 BlockSize, Bytes *Volume, std::string *Error)
{
  if (File.size () < sizeof (EFI_FFS_FILE_HEADER) || BlockSize == 0) {
    *Error = "no file to put into the volume";
    return false;
  }

  // Header, one block-map entry and the zero entry that ends the map.
  constexpr size_t  kHeaderLength = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  const size_t      FileOffset    = AlignUp (kHeaderLength, FV_FILE_ALIGNMENT);
  const size_t      Length        = AlignUp (FileOffset + File.size (), BlockSize);
  if (Length / BlockSize > MAX_UINT32) {
    *Error = "volume too large for its block map";
    return false;
  }

  EFI_FIRMWARE_VOLUME_HEADER  Header {};
  Header.FileSystemGuid      = EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  Header.FvLength            = Length;
  Header.Signature           = EFI_FVH_SIGNATURE;
  Header.Attributes          = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_STICKY_WRITE |
                               EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY | EFI_FVB2_ALIGNMENT_8;
  Header.HeaderLength        = (UINT16)kHeaderLength;
  Header.ExtHeaderOffset     = 0;
  Header.Revision            = EFI_FVH_REVISION;
  Header.BlockMap[0]         = { (UINT32)(Length / BlockSize), BlockSize };

  // Erased flash reads as ones with this polarity: free space is 0xFF.
  Bytes  Out (Length, 0xFF);
  std::memcpy (Out.data (), &Header, sizeof (Header));
  const EFI_FV_BLOCK_MAP_ENTRY  End {};
  std::memcpy (Out.data () + sizeof (Header), &End, sizeof (End));
  const UINT16  Checksum = CalculateCheckSum16 (Out.data (), kHeaderLength);
  std::memcpy (Out.data () + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum), &Checksum, sizeof (Checksum));

  std::memcpy (Out.data () + FileOffset, File.data (), File.size ());
  // With erase polarity 1 a set state bit is stored as 0.
  Out[FileOffset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] ^= 0xFF;

  *Volume = std::move (Out);
  return true;
}

}  // namespace FfsBuild
