// Firmware file and volume layout, as the DXE core's firmware volume driver
// reads it back: a file whose header checksum fails is skipped by the
// dispatcher without a word, so every integrity byte is computed here.
#include "FfsBuild.h"

#include <cstdio>
#include <cstring>

namespace FfsBuild {

// The sum wraps modulo 256, which is what the checksum below relies on.
UINT8
CalculateSum8 (const UINT8 *Buffer, size_t Size)
{
  UINT8  Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Sum = (UINT8)(Sum + Buffer[Index]);
  }

  return Sum;
}

// The two's complement of the sum: bytes adding up to 0x34 give 0xCC, and 0x34 + 0xCC wraps to 0.
// A sum of 0 gives 0x100, which the cast cuts to 0.
UINT8
CalculateCheckSum8 (const UINT8 *Buffer, size_t Size)
{
  return (UINT8)(0x100 - CalculateSum8 (Buffer, Size));
}

// Builds each little-endian word from two bytes, so Buffer needs no alignment. The loop bound
// keeps the second byte inside the buffer; a last odd byte would not be counted.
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

// Stores the low byte first: 0x012345 becomes 45 23 01. Bits above the 24th are dropped, so
// callers check the size beforehand.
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

// Rounds up to a multiple of Alignment, which must not be zero: 73 with 8 gives 80 / 8 * 8 = 80,
// and 72 stays 72.
size_t
AlignUp (size_t Value, size_t Alignment)
{
  return (Value + Alignment - 1) / Alignment * Alignment;
}

// Copies the in-memory bytes of Value as they are, so T must be a plain structure whose layout and
// byte order already match the firmware format.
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
  // The size covers header and data but not the padding before the next section: 10 data bytes
  // give 14, and the next section then starts at 16.
  Write24 (Header.Size, (UINT32)(sizeof (Header) + Data.size ()));
  Header.Type = Type;

  // Padding goes in front of the new section, so the last one has no trailing bytes. Offsets here
  // count from the start of Sections; they stay aligned in the file because its 24-byte header is
  // a multiple of 4.
  Sections.resize (AlignUp (Sections.size (), FFS_SECTION_ALIGNMENT), 0x00);
  AppendStruct (Sections, Header);
  Sections.insert (Sections.end (), Data.begin (), Data.end ());
  return true;
}

// Each character is written low byte first and two zero bytes end the string: "Hi" becomes 48 00
// 69 00 00 00.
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

// The result is 18 bytes: one opcode, the 16 GUID bytes in their memory order, and the end opcode.
Bytes
DependencyPushEnd (const EFI_GUID &Protocol)
{
  Bytes  Out;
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

// Works in two steps: the text is checked and reduced to 32 digit values, then the fields are
// assembled from them. Guid is written only after the whole text has passed.
bool
ParseGuid (std::string_view Text, EFI_GUID *Guid)
{
  // Hex digit positions of each field in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
  constexpr size_t  kLength = 36;
  if (Text.size () != kLength) {
    return false;
  }

  UINT8  Digits[32];
  size_t Count = 0;
  for (size_t Index = 0; Index < kLength; Index++) {
    const char  Char = Text[Index];
    // The hyphens must stand at exactly these positions. The other 32 of the 36 characters must be
    // hex digits, so they fill Digits exactly.
    if (Index == 8 || Index == 13 || Index == 18 || Index == 23) {
      if (Char != '-') {
        return false;
      }

      continue;
    }

    if (Char >= '0' && Char <= '9') {
      Digits[Count++] = (UINT8)(Char - '0');
    } else if (Char >= 'a' && Char <= 'f') {
      Digits[Count++] = (UINT8)(Char - 'a' + 10);
    } else if (Char >= 'A' && Char <= 'F') {
      Digits[Count++] = (UINT8)(Char - 'A' + 10);
    } else {
      return false;
    }
  }

  // Joins Width digits into a number, most significant first. First counts digits without the
  // hyphens, so the second group starts at 8 and not at 9.
  auto  Field = [&Digits](size_t First, size_t Width) {
                  UINT64  Value = 0;
                  for (size_t Index = First; Index < First + Width; Index++) {
                    Value = (Value << 4) | Digits[Index];
                  }

                  return Value;
                };
  EFI_GUID  Parsed;
  Parsed.Data1 = (UINT32)Field (0, 8);
  Parsed.Data2 = (UINT16)Field (8, 4);
  Parsed.Data3 = (UINT16)Field (12, 4);
  // Data4 is a byte array and takes its digit pairs in text order: the fourth group fills bytes 0
  // and 1, the last group bytes 2 to 7.
  for (size_t Index = 0; Index < 8; Index++) {
    Parsed.Data4[Index] = (UINT8)Field (16 + 2 * Index, 2);
  }

  *Guid = Parsed;
  return true;
}

std::string
FormatGuid (const EFI_GUID &Guid)
{
  // Room for 36 characters and the terminating NUL.
  char  Text[37];
  std::snprintf (
    Text, sizeof (Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
    Guid.Data1, Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2],
    Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

// Puts a 24-byte header before Sections, which must already be padded and complete. On failure
// File stays unchanged.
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
  // This fixed value goes with Attributes lacking the checksum bit. If that bit were set, a reader
  // would expect a sum over the data here.
  Header.IntegrityCheck.Checksum.File   = FFS_FIXED_CHECKSUM;
  Header.State                          = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

  Bytes  Out;
  AppendStruct (Out, Header);
  Out.insert (Out.end (), Sections.begin (), Sections.end ());
  *File = std::move (Out);
  return true;
}

// Wraps the single file in a list and keeps the layout's defaults for the rest: a length computed
// from the content and erase polarity 1.
bool
BuildVolume (const Bytes &File, UINT32 BlockSize, Bytes *Volume, std::string *Error)
{
  VOLUME_LAYOUT  Layout;
  Layout.BlockSize = BlockSize;
  return BuildVolume (std::vector<Bytes> { File }, Layout, Volume, Error);
}

// Places all files first, since the header needs the final length, then fills the image and copies
// them in. Volume is assigned only at the end, so a failure leaves it untouched.
bool
BuildVolume (const std::vector<Bytes> &Files, const VOLUME_LAYOUT &Layout, Bytes *Volume, std::string *Error)
{
  if (Files.empty () || Layout.BlockSize == 0) {
    *Error = "no file to put into the volume";
    return false;
  }

  // Header, one block-map entry and the zero entry that ends the map.
  constexpr size_t     kHeaderLength = sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY);
  std::vector<size_t>  Offsets;
  size_t               End = kHeaderLength;
  for (const Bytes &File : Files) {
    if (File.size () < sizeof (EFI_FFS_FILE_HEADER)) {
      *Error = "no file to put into the volume";
      return false;
    }

    // End is the first byte after what has been placed so far. With the 72-byte header the first
    // file starts at 72; if it is 100 bytes long it ends at 172, and the next starts at 176.
    Offsets.push_back (AlignUp (End, FV_FILE_ALIGNMENT));
    End = Offsets.back () + File.size ();
  }

  // Without a given length the end is rounded up to whole blocks: an end of 5000 with 4096-byte
  // blocks gives 8192. A given length is used as is and must pass the checks below.
  const size_t  Length = Layout.Length != 0 ? Layout.Length : AlignUp (End, Layout.BlockSize);
  if (End > Length || Length % Layout.BlockSize != 0 || Length / Layout.BlockSize > MAX_UINT32) {
    *Error = "the files do not fit a volume of " + std::to_string (Length) + " bytes in whole blocks";
    return false;
  }

  EFI_FIRMWARE_VOLUME_HEADER  Header {};
  Header.FileSystemGuid      = EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  Header.FvLength            = Length;
  Header.Signature           = EFI_FVH_SIGNATURE;
  Header.Attributes          = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_STICKY_WRITE |
                               EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ALIGNMENT_8 |
                               (Layout.ErasePolarity ? EFI_FVB2_ERASE_POLARITY : 0);
  Header.HeaderLength        = (UINT16)kHeaderLength;
  Header.ExtHeaderOffset     = 0;
  Header.Revision            = EFI_FVH_REVISION;
  Header.BlockMap[0]         = { (UINT32)(Length / Layout.BlockSize), Layout.BlockSize };

  // Erased flash reads as ones with polarity 1, zeros with polarity 0.
  const UINT8  Erased = Layout.ErasePolarity ? 0xFF : 0x00;
  // Starting from erased bytes leaves the gaps between files and the tail as free space without a
  // separate fill.
  Bytes        Out (Length, Erased);
  std::memcpy (Out.data (), &Header, sizeof (Header));
  const EFI_FV_BLOCK_MAP_ENTRY  EndEntry {};
  std::memcpy (Out.data () + sizeof (Header), &EndEntry, sizeof (EndEntry));
  // The checksum field is still zero here, so the value stored next brings the sum of the whole
  // header, including the end entry of the block map, to zero.
  const UINT16  Checksum = CalculateCheckSum16 (Out.data (), kHeaderLength);
  std::memcpy (Out.data () + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum), &Checksum, sizeof (Checksum));

  for (size_t Index = 0; Index < Files.size (); Index++) {
    std::memcpy (Out.data () + Offsets[Index], Files[Index].data (), Files[Index].size ());
    // With erase polarity 1 a set state bit is stored as 0.
    if (Layout.ErasePolarity) {
      // Flips only the copy inside the volume: 0x07 becomes 0xF8, while the caller's file keeps
      // its state byte. The file's header checksum still holds, as it was taken with this byte at
      // zero.
      Out[Offsets[Index] + OFFSET_OF (EFI_FFS_FILE_HEADER, State)] ^= 0xFF;
    }
  }

  *Volume = std::move (Out);
  return true;
}

}  // namespace FfsBuild
