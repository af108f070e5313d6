// Firmware file and volume layout, as the DXE core's firmware volume driver
// reads it back: a file whose header checksum fails is skipped by the
// dispatcher without a word, so every integrity byte is computed here.
#include "FirmwareImageLib.h"

namespace FirmwareImage {

namespace {

// Copies the object's bytes as they lie in memory, so T has to be a plain struct whose layout and
// byte order already match the stored format.
template <typename T>
void
AppendStruct (Bytes &Out, const T &Value)
{
  const UINT8 *Raw = reinterpret_cast<const UINT8 *> (&Value);
  Out.insert (Out.end (), Raw, Raw + sizeof (T));
}

}  // namespace

bool
AppendSection (Bytes &Sections, EFI_SECTION_TYPE Type, const Bytes &Data, std::string *Error)
{
  // Larger sections need the extended header, which this packer does not write.
  if (Data.size () > FFS_MAX_24BIT_SIZE - sizeof (EFI_COMMON_SECTION_HEADER)) {
    *Error = "section of " + std::to_string (Data.size ()) + " bytes does not fit a 24-bit section size";
    // Refused before the padding below, so a failed call leaves Sections exactly as it was.
    return false;
  }

  EFI_COMMON_SECTION_HEADER Header {};
  // The size counts the header but not the padding around the section: 5 bytes of data give a size
  // of 9.
  Write24 (Header.Size, (UINT32)(sizeof (Header) + Data.size ()));
  Header.Type = Type;

  // Padding goes in front of a section, never behind it: after a 9-byte section the next starts at
  // 12, while the last one ends without filler. The boundary is counted from the start of
  // Sections, which still holds in the file because the 24-byte file header is a multiple of 4.
  Sections.resize (AlignUp (Sections.size (), FFS_SECTION_ALIGNMENT), 0x00);
  AppendStruct (Sections, Header);
  Sections.insert (Sections.end (), Data.begin (), Data.end ());
  return true;
}

Bytes
UserInterfaceName (std::u16string_view Name)
{
  Bytes Out;
  // Each UTF-16 unit is stored low byte first, whatever the host's order; "AB" becomes 41 00 42 00
  // 00 00.
  for (char16_t Char : Name) {
    Out.push_back ((UINT8)Char);
    Out.push_back ((UINT8)(Char >> 8));
  }

  // An empty name still yields these two terminator bytes.
  Out.push_back (0);
  Out.push_back (0);
  return Out;
}

Bytes
VersionBody (UINT16 BuildNumber, std::u16string_view Version)
{
  Bytes       Out { (UINT8)BuildNumber, (UINT8)(BuildNumber >> 8) };
  const Bytes Text = UserInterfaceName (Version);
  Out.insert (Out.end (), Text.begin (), Text.end ());
  return Out;
}

// The opcode is followed directly by the GUID's 16 bytes, so the body is 18 bytes long.
Bytes
DependencyPushEnd (const EFI_GUID &Protocol)
{
  Bytes Out;
  Out.push_back (EFI_DEP_PUSH);
  AppendStruct (Out, Protocol);
  Out.push_back (EFI_DEP_END);
  return Out;
}

Bytes
DependencyTrueEnd ()
{
  return { EFI_DEP_TRUE, EFI_DEP_END };
}

bool
BuildFile (const EFI_GUID &Name, EFI_FV_FILETYPE Type, const Bytes &Sections, Bytes *File, std::string *Error,
           EFI_FFS_FILE_ATTRIBUTES Attributes)
{
  // Only the data checksum: the other attributes change how a volume must
  // hold the file, which this writer does not arrange.
  if ((Attributes & ~FFS_ATTRIB_CHECKSUM) != 0) {
    *Error = "file attributes " + HexText (Attributes) + " are not ones this writer sets";
    return false;
  }

  if (Sections.size () > FFS_MAX_24BIT_SIZE - sizeof (EFI_FFS_FILE_HEADER)) {
    *Error = "file of " + std::to_string (Sections.size ()) + " section bytes does not fit a 24-bit file size";
    return false;
  }

  EFI_FFS_FILE_HEADER Header {};
  Header.Name       = Name;
  Header.Type       = Type;
  Header.Attributes = Attributes;  // no alignment demand
  // Set before the file is sealed, because the header checksum covers the size.
  Write24 (Header.Size, (UINT32)(sizeof (Header) + Sections.size ()));
  Header.State = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

  Bytes Out;
  AppendStruct (Out, Header);
  Out.insert (Out.end (), Sections.begin (), Sections.end ());
  // Sealing comes last, once the size, attributes and data are all in place; a later change to any
  // of them would need it again. The state byte is the exception, as the header checksum counts it
  // as zero.
  SealFile (Out.data (), sizeof (Header), Out.size ());
  *File = std::move (Out);
  return true;
}

bool
BuildVolume (const Bytes &File, UINT32 BlockSize, Bytes *Volume, std::string *Error)
{
  VolumeLayout Layout;
  Layout.BlockSize = BlockSize;
  return BuildVolume (std::vector<Bytes> { File }, Layout, Volume, Error);
}

bool
BuildVolume (const std::vector<Bytes> &Files, const VolumeLayout &Layout, Bytes *Volume, std::string *Error)
{
  // A zero block size has to stop here, since the rounding and the remainder test below divide by
  // it.
  if (Files.empty () || Layout.BlockSize == 0) {
    *Error = "no file to put into the volume";
    return false;
  }

  // Header, one block-map entry and the zero entry that ends the map.
  constexpr size_t    kHeaderLength = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  std::vector<size_t> Offsets;
  size_t              End = kHeaderLength;
  for (const Bytes &File : Files) {
    // This minimum also guarantees that the state byte changed further down lies inside the file's
    // own bytes.
    if (File.size () < sizeof (EFI_FFS_FILE_HEADER)) {
      *Error = "no file to put into the volume";
      return false;
    }

    // The header takes 64 + 8 = 72 bytes, so the first file starts at 0x48. A 30-byte file there
    // ends at 102 and the next starts at 104. End itself stays unrounded, so the last file adds no
    // padding to the length needed.
    Offsets.push_back (AlignUp (End, FV_FILE_ALIGNMENT));
    End = Offsets.back () + File.size ();
  }

  // With 4096-byte blocks, an End of 5000 gives a Length of 8192. A length set by the caller is
  // not rounded, only checked below.
  const size_t Length = Layout.Length != 0 ? Layout.Length : AlignUp (End, Layout.BlockSize);
  if (End > Length || Length % Layout.BlockSize != 0 || Length / Layout.BlockSize > MAX_UINT32) {
    *Error = "the files do not fit a volume of " + std::to_string (Length) + " bytes in whole blocks";
    return false;
  }

  EFI_FIRMWARE_VOLUME_HEADER       Header {};
  Header.FileSystemGuid = EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  Header.FvLength       = Length;
  Header.Signature      = EFI_FVH_SIGNATURE;
  Header.Attributes     = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_STICKY_WRITE |
                      EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ALIGNMENT_8 |
                      (Layout.ErasePolarity ? EFI_FVB2_ERASE_POLARITY : 0);
  Header.HeaderLength    = (UINT16)kHeaderLength;
  Header.ExtHeaderOffset = 0;
  Header.Revision        = EFI_FVH_REVISION;
  // A single run describes the whole volume: 8192 bytes in 4096-byte blocks is stored as 2 blocks
  // of 0x1000.
  Header.BlockMap[0]     = { (UINT32)(Length / Layout.BlockSize), Layout.BlockSize };

  // Erased flash reads as ones with polarity 1, zeros with polarity 0.
  const UINT8 Erased = Layout.ErasePolarity ? 0xFF : 0x00;
  // Filling everything first leaves the gaps between files and the space after the last one in the
  // erased state.
  Bytes       Out (Length, Erased);
  std::memcpy (Out.data (), &Header, sizeof (Header));
  const EFI_FV_BLOCK_MAP_ENTRY EndEntry {};
  std::memcpy (Out.data () + sizeof (Header), &EndEntry, sizeof (EndEntry));
  // Taken over all 72 bytes, with the end entry in place and the checksum field still zero from
  // initialization; the stored value then brings the header's 16-bit sum to zero.
  const UINT16 Checksum = CalculateCheckSum16 (Out.data (), kHeaderLength);
  std::memcpy (Out.data () + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum), &Checksum, sizeof (Checksum));

  for (size_t Index = 0; Index < Files.size (); Index++) {
    std::memcpy (Out.data () + Offsets[Index], Files[Index].data (), Files[Index].size ());
    // With erase polarity 1 a set state bit is stored as 0.
    if (Layout.ErasePolarity) {
      // Only the volume's copy is inverted, so the input files must carry their state in the set
      // sense, as BuildFile leaves it: 0x07 is stored as 0xF8.
      Out[Offsets[Index] + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] ^= 0xFF;
    }
  }

  *Volume = std::move (Out);
  return true;
}

Bytes
DependencyExpression (const DriverFile &Driver)
{
  switch (Driver.Dependency) {
    case DependencyKind::Protocol:
      return DependencyPushEnd (Driver.Protocol);
    case DependencyKind::True:
      return DependencyTrueEnd ();
    case DependencyKind::None:
      break;
  }

  return {};
}

bool
BuildDriverFile (const Bytes &Image, const DriverFile &Driver, Bytes *File, std::string *Error)
{
  Bytes Sections;
  // The chain stops at the first section that fails, keeping that call's Error, and its order is
  // the order in the file. Optional sections are skipped entirely, so no empty version or
  // dependency section is written.
  if (!AppendSection (Sections, EFI_SECTION_PE32, Image, Error) ||
      !AppendSection (Sections, EFI_SECTION_USER_INTERFACE, UserInterfaceName (Driver.UiName), Error) ||
      (!Driver.Version.empty () &&
       !AppendSection (Sections, EFI_SECTION_VERSION, VersionBody (Driver.BuildNumber, Driver.Version), Error)) ||
      (Driver.Dependency != DependencyKind::None &&
       !AppendSection (Sections, EFI_SECTION_DXE_DEPEX, DependencyExpression (Driver), Error)))
  {
    return false;
  }

  return BuildFile (Driver.Name, EFI_FV_FILETYPE_DRIVER, Sections, File, Error, FFS_ATTRIB_CHECKSUM);
}

}  // namespace FirmwareImage
