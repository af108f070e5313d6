// PE/COFF images (Microsoft's PE format, as UEFI 2.10, 2.1.1 takes it): the
// headers, read as the firmware's image loader reads them, every field
// checked against the file before it is followed (a file cut anywhere in its
// headers is refused), and the Authenticode ranges (Microsoft's "Windows
// Authenticode Portable Executable Signature Format", the hash the UEFI
// firmware's image verification and measured boot compute).
#include "FirmwareImageLib.h"

#include <algorithm>
#include <utility>

namespace FirmwareImage {

namespace {

// DOS header: "MZ", and the offset of the PE signature at 0x3C.
constexpr size_t kDosSignatureOffset = 0;
constexpr size_t kPeOffsetField      = 0x3C;
constexpr UINT16 kDosSignature       = 0x5A4D;
constexpr UINT32 kPeSignature        = 0x00004550;  // "PE\0\0"

// COFF file header, after the 4-byte signature.
constexpr size_t kCoffHeaderSize          = 20;
constexpr size_t kMachineField            = 0;
constexpr size_t kNumberOfSectionsField   = 2;
constexpr size_t kOptionalHeaderSizeField = 16;

// Optional header fields, from its start. ImageBase is 4 bytes wide in PE32
// (after BaseOfData) and 8 in PE32+, so the directory count and the
// directories sit 16 bytes further in PE32+ (64-bit ImageBase and stack and
// heap sizes).
constexpr size_t kEntryPointField        = 16;
constexpr size_t kPe32ImageBaseField     = 28;
constexpr size_t kPe32PlusImageBaseField = 24;
constexpr size_t kSectionAlignmentField  = 32;
constexpr size_t kFileAlignmentField     = 36;
constexpr size_t kSizeOfImageField       = 56;
constexpr size_t kSizeOfHeadersField     = 60;
constexpr size_t kCheckSumField          = 64;
constexpr size_t kSubsystemField         = 68;
constexpr size_t kPe32DirectoryCount     = 92;
constexpr size_t kPe32PlusDirectoryCount = 108;
constexpr size_t kDirectoryEntrySize     = 8;
constexpr UINT32 kSecurityDirectory      = 4;  // the certificate table; its address is a file offset

// Section table entries.
constexpr size_t kSectionHeaderSize     = 40;
constexpr size_t kSectionNameSize       = 8;
constexpr size_t kVirtualSizeField      = 8;
constexpr size_t kVirtualAddressField   = 12;
constexpr size_t kSizeOfRawDataField    = 16;
constexpr size_t kPointerToRawDataField = 20;
constexpr size_t kCharacteristicsField  = 36;

bool
Fail (std::string *Error, const std::string &Text)
{
  *Error = Text;
  return false;
}

size_t
DirectoryCountField (UINT16 Magic)
{
  return (Magic == kPe32Magic) ? kPe32DirectoryCount : kPe32PlusDirectoryCount;
}

}  // namespace

std::string
PeSubsystemName (UINT16 Subsystem)
{
  switch (Subsystem) {
    case kPeSubsystemEfiApplication:
      return "EFI application";
    case kPeSubsystemEfiBootServiceDriver:
      return "EFI boot-service driver";
    case kPeSubsystemEfiRuntimeDriver:
      return "EFI runtime driver";
    case kPeSubsystemEfiRom:
      return "EFI option ROM";
    default:
      return "other";
  }
}

bool
ReadPeHeaders (const UINT8 *Image, size_t Size, PeHeaders *Headers, std::string *Error)
{
  if ((Size < kPeOffsetField + 4) || (LoadField<UINT16> (Image + kDosSignatureOffset) != kDosSignature)) {
    return Fail (Error, "not a PE image: no DOS header (\"MZ\")");
  }

  const size_t PeOffset = LoadField<UINT32> (Image + kPeOffsetField);
  if ((PeOffset > Size) || (Size - PeOffset < 4 + kCoffHeaderSize + 2)) {
    return Fail (Error, "not a PE image: the PE header at " + HexText (PeOffset) + " is beyond the file's end");
  }

  if (LoadField<UINT32> (Image + PeOffset) != kPeSignature) {
    return Fail (Error, "not a PE image: no \"PE\" signature at " + HexText (PeOffset));
  }

  PeHeaders    Read {};
  const UINT8 *Coff         = Image + PeOffset + 4;
  const size_t SectionCount = LoadField<UINT16> (Coff + kNumberOfSectionsField);
  const size_t OptionalSize = LoadField<UINT16> (Coff + kOptionalHeaderSizeField);
  const size_t Optional     = PeOffset + 4 + kCoffHeaderSize;
  Read.Machine              = LoadField<UINT16> (Coff + kMachineField);
  Read.Magic                = LoadField<UINT16> (Image + Optional);
  if ((Read.Magic != kPe32Magic) && (Read.Magic != kPe32PlusMagic)) {
    return Fail (Error, "optional header magic " + HexText (Read.Magic) + " is neither PE32 (0x10B) nor PE32+ (0x20B)");
  }

  const size_t CountField = DirectoryCountField (Read.Magic);
  if (OptionalSize < CountField + 4) {
    return Fail (Error, "the optional header (" + HexText (OptionalSize) + " bytes) is too short");
  }

  // A file cut short ends inside the headers: nothing past its end is read.
  if (Optional + OptionalSize > Size) {
    return Fail (Error, "the file ends at " + HexText (Size) + ", inside its optional header (" +
                          HexText (OptionalSize) + " bytes at " + HexText (Optional) + ")");
  }

  const UINT8 *Fields   = Image + Optional;
  Read.OptionalHeader   = Optional;
  Read.EntryPoint       = LoadField<UINT32> (Fields + kEntryPointField);
  Read.ImageBase        = (Read.Magic == kPe32Magic) ? LoadField<UINT32> (Fields + kPe32ImageBaseField)
                                                     : LoadField<UINT64> (Fields + kPe32PlusImageBaseField);
  Read.SectionAlignment = LoadField<UINT32> (Fields + kSectionAlignmentField);
  Read.FileAlignment    = LoadField<UINT32> (Fields + kFileAlignmentField);
  Read.ImageSize        = LoadField<UINT32> (Fields + kSizeOfImageField);
  Read.HeadersSize      = LoadField<UINT32> (Fields + kSizeOfHeadersField);
  Read.Subsystem        = LoadField<UINT16> (Fields + kSubsystemField);
  Read.DirectoryCount   = LoadField<UINT32> (Fields + CountField);
  if (Read.DirectoryCount > (OptionalSize - CountField - 4) / kDirectoryEntrySize) {
    return Fail (Error, "the optional header lists " + std::to_string (Read.DirectoryCount) +
                          " data directories, more than it has room for");
  }

  for (size_t Index = 0; Index < Read.DirectoryCount; Index++) {
    const UINT8 *Entry = Fields + CountField + 4 + Index * kDirectoryEntrySize;
    Read.Directories.push_back ({ LoadField<UINT32> (Entry), LoadField<UINT32> (Entry + 4) });
  }

  const size_t SectionTable = Optional + OptionalSize;
  if (Read.HeadersSize > Size) {
    return Fail (Error, "the file ends at " + HexText (Size) + ", inside its headers (SizeOfHeaders " +
                          HexText (Read.HeadersSize) + ")");
  }

  if (SectionTable + SectionCount * kSectionHeaderSize > Read.HeadersSize) {
    return Fail (Error, "SizeOfHeaders " + HexText (Read.HeadersSize) + " does not hold the section table (" +
                          std::to_string (SectionCount) + " sections at " + HexText (SectionTable) + ")");
  }

  for (size_t Index = 0; Index < SectionCount; Index++) {
    const UINT8 *Header = Image + SectionTable + Index * kSectionHeaderSize;
    PeSection    Section {};
    for (size_t Char = 0; Char < kSectionNameSize && Header[Char] != 0; Char++) {
      Section.Name.push_back ((Header[Char] >= 0x20 && Header[Char] < 0x7F) ? (char)Header[Char] : '?');
    }

    Section.VirtualSize     = LoadField<UINT32> (Header + kVirtualSizeField);
    Section.VirtualAddress  = LoadField<UINT32> (Header + kVirtualAddressField);
    Section.RawSize         = LoadField<UINT32> (Header + kSizeOfRawDataField);
    Section.RawOffset       = LoadField<UINT32> (Header + kPointerToRawDataField);
    Section.Characteristics = LoadField<UINT32> (Header + kCharacteristicsField);
    if ((Section.RawSize != 0) && ((Section.RawOffset > Size) || (Section.RawSize > Size - Section.RawOffset))) {
      return Fail (Error, "section " + std::to_string (Index) + "'s raw data at " + HexText (Section.RawOffset) + " (" +
                            HexText (Section.RawSize) + " bytes) is beyond the file's end");
    }

    Read.Sections.push_back (std::move (Section));
  }

  *Headers = std::move (Read);
  return true;
}

bool
AuthenticodeRanges (const UINT8 *Image, size_t Size, std::vector<ByteRange> *Ranges, std::string *Error)
{
  PeHeaders Pe;
  if (!ReadPeHeaders (Image, Size, &Pe, Error)) {
    return false;
  }

  const size_t HeadersSize = Pe.HeadersSize;
  const size_t CountField  = Pe.OptionalHeader + DirectoryCountField (Pe.Magic);

  // The certificate table is where a signature goes: its directory entry and
  // its bytes change when an image is signed, so neither is hashed. The
  // checksum is rewritten by signing tools too.
  const size_t CheckSum         = Pe.OptionalHeader + kCheckSumField;
  size_t       CertificateEntry = 0;
  size_t       CertificateSize  = 0;
  if (Pe.DirectoryCount > kSecurityDirectory) {
    CertificateEntry               = CountField + 4 + kSecurityDirectory * kDirectoryEntrySize;
    const size_t CertificateOffset = Pe.Directories[kSecurityDirectory].Offset;
    CertificateSize                = Pe.Directories[kSecurityDirectory].Size;
    if ((CertificateSize != 0) && ((CertificateOffset > Size) || (CertificateSize > Size - CertificateOffset))) {
      return Fail (Error, "the certificate table at " + HexText (CertificateOffset) + " (" + HexText (CertificateSize) +
                            " bytes) is beyond the file's end");
    }
  }

  std::vector<ByteRange> Found;
  Found.push_back ({ 0, CheckSum });
  if (CertificateEntry != 0) {
    Found.push_back ({ CheckSum + 4, CertificateEntry - (CheckSum + 4) });
    Found.push_back (
      { CertificateEntry + kDirectoryEntrySize, HeadersSize - (CertificateEntry + kDirectoryEntrySize) });
  } else {
    Found.push_back ({ CheckSum + 4, HeadersSize - (CheckSum + 4) });
  }

  // Sections in the order of their raw data in the file, in header order
  // where two start at one offset; empty ones add nothing. (A plain sort with
  // the header index as the tie-break: libstdc++ 12's std::stable_sort calls
  // std::get_temporary_buffer, which clang 19 rejects as deprecated.)
  std::vector<std::pair<ByteRange, size_t>> Sections;
  for (size_t Index = 0; Index < Pe.Sections.size (); Index++) {
    if (Pe.Sections[Index].RawSize != 0) {
      Sections.push_back ({ { Pe.Sections[Index].RawOffset, Pe.Sections[Index].RawSize }, Index });
    }
  }

  std::sort (Sections.begin (), Sections.end (), [] (const auto &A, const auto &B) {
    return (A.first.Offset != B.first.Offset) ? (A.first.Offset < B.first.Offset) : (A.second < B.second);
  });
  size_t Hashed = HeadersSize;
  for (const auto &[Section, Index] : Sections) {
    Found.push_back (Section);
    Hashed += Section.Size;
  }

  // What follows the sections (debug data, padding), without the
  // certificate table at the end.
  if (Size > Hashed) {
    if (CertificateSize > Size - Hashed) {
      return Fail (Error, "the certificate table (" + HexText (CertificateSize) + " bytes) overlaps the sections");
    }

    const size_t Extra = Size - Hashed - CertificateSize;
    if (Extra != 0) {
      Found.push_back ({ Hashed, Extra });
    }
  }

  *Ranges = std::move (Found);
  return true;
}

namespace {

// TE header: "VZ", then the machine (PI 1.8, volume 1, "TE Image").
constexpr UINT16 kTeSignature    = 0x5A56;
constexpr size_t kTeMachineField = 2;

}  // namespace

bool
ImageMachine (const UINT8 *Image, size_t Size, UINT16 *Machine, std::string *Error)
{
  if (Size >= kTeMachineField + 2 && LoadField<UINT16> (Image) == kTeSignature) {
    *Machine = LoadField<UINT16> (Image + kTeMachineField);
    return true;
  }

  if ((Size < kPeOffsetField + 4) || (LoadField<UINT16> (Image + kDosSignatureOffset) != kDosSignature)) {
    return Fail (Error, "not a PE image: no DOS header (\"MZ\")");
  }

  const size_t PeOffset = LoadField<UINT32> (Image + kPeOffsetField);
  if ((PeOffset > Size) || (Size - PeOffset < 4 + kCoffHeaderSize)) {
    return Fail (Error, "not a PE image: the PE header at " + HexText (PeOffset) + " is beyond the file's end");
  }

  if (LoadField<UINT32> (Image + PeOffset) != kPeSignature) {
    return Fail (Error, "not a PE image: no \"PE\" signature at " + HexText (PeOffset));
  }

  *Machine = LoadField<UINT16> (Image + PeOffset + 4 + kMachineField);
  return true;
}

std::string
MachineName (UINT16 Machine)
{
  switch (Machine) {
    case 0x014C:
      return "IA32";
    case 0x8664:
      return "x86-64";
    case 0xAA64:
      return "AArch64";
    case 0x01C0:
    case 0x01C2:
      return "Arm";
    case 0x5064:
      return "RISC-V 64";
    case 0x6264:
      return "LoongArch 64";
    case kMachineEbc:
      return "EBC";
    default:
      return "machine " + HexText (Machine);
  }
}

}  // namespace FirmwareImage
