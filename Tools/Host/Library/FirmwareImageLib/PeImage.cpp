// The Authenticode ranges of a PE/COFF image (Microsoft's "Windows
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
constexpr size_t kNumberOfSectionsField   = 2;
constexpr size_t kOptionalHeaderSizeField = 16;

// Optional header fields, from its start. The directory count and the
// directories sit 16 bytes further in PE32+ (64-bit ImageBase and stack and
// heap sizes).
constexpr UINT16 kPe32Magic              = 0x10B;
constexpr UINT16 kPe32PlusMagic          = 0x20B;
constexpr size_t kSizeOfHeadersField     = 60;
constexpr size_t kCheckSumField          = 64;
constexpr size_t kPe32DirectoryCount     = 92;
constexpr size_t kPe32PlusDirectoryCount = 108;
constexpr size_t kDirectoryEntrySize     = 8;
constexpr UINT32 kSecurityDirectory      = 4;  // the certificate table; its address is a file offset

// Section table entries.
constexpr size_t kSectionHeaderSize     = 40;
constexpr size_t kSizeOfRawDataField    = 16;
constexpr size_t kPointerToRawDataField = 20;

bool
Fail (std::string *Error, const std::string &Text)
{
  *Error = Text;
  return false;
}

}  // namespace

bool
AuthenticodeRanges (const UINT8 *Image, size_t Size, std::vector<ByteRange> *Ranges, std::string *Error)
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

  const UINT8 *Coff         = Image + PeOffset + 4;
  const size_t SectionCount = LoadField<UINT16> (Coff + kNumberOfSectionsField);
  const size_t OptionalSize = LoadField<UINT16> (Coff + kOptionalHeaderSizeField);
  const size_t Optional     = PeOffset + 4 + kCoffHeaderSize;
  const UINT16 Magic        = LoadField<UINT16> (Image + Optional);
  if ((Magic != kPe32Magic) && (Magic != kPe32PlusMagic)) {
    return Fail (Error, "optional header magic " + HexText (Magic) + " is neither PE32 (0x10B) nor PE32+ (0x20B)");
  }

  const size_t CountField = (Magic == kPe32Magic) ? kPe32DirectoryCount : kPe32PlusDirectoryCount;
  if ((OptionalSize < CountField + 4) || (Optional + OptionalSize > Size)) {
    return Fail (Error,
                 "the optional header (" + HexText (OptionalSize) + " bytes) is too short or beyond the file's end");
  }

  const size_t DirectoryCount = LoadField<UINT32> (Image + Optional + CountField);
  if (DirectoryCount > (OptionalSize - CountField - 4) / kDirectoryEntrySize) {
    return Fail (Error, "the optional header lists " + std::to_string (DirectoryCount) +
                          " data directories, more than it has room for");
  }

  const size_t SectionTable = Optional + OptionalSize;
  const size_t HeadersSize  = LoadField<UINT32> (Image + Optional + kSizeOfHeadersField);
  if ((HeadersSize > Size) || (SectionTable + SectionCount * kSectionHeaderSize > HeadersSize)) {
    return Fail (Error, "SizeOfHeaders " + HexText (HeadersSize) +
                          " does not hold the section table or is beyond the file's end");
  }

  // The certificate table is where a signature goes: its directory entry and
  // its bytes change when an image is signed, so neither is hashed. The
  // checksum is rewritten by signing tools too.
  const size_t CheckSum         = Optional + kCheckSumField;
  size_t       CertificateEntry = 0;
  size_t       CertificateSize  = 0;
  if (DirectoryCount > kSecurityDirectory) {
    CertificateEntry               = Optional + CountField + 4 + kSecurityDirectory * kDirectoryEntrySize;
    const size_t CertificateOffset = LoadField<UINT32> (Image + CertificateEntry);
    CertificateSize                = LoadField<UINT32> (Image + CertificateEntry + 4);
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
  for (size_t Index = 0; Index < SectionCount; Index++) {
    const UINT8 *Header  = Image + SectionTable + Index * kSectionHeaderSize;
    const size_t RawSize = LoadField<UINT32> (Header + kSizeOfRawDataField);
    const size_t RawData = LoadField<UINT32> (Header + kPointerToRawDataField);
    if (RawSize == 0) {
      continue;
    }

    if ((RawData > Size) || (RawSize > Size - RawData)) {
      return Fail (Error, "section " + std::to_string (Index) + "'s raw data at " + HexText (RawData) + " (" +
                            HexText (RawSize) + " bytes) is beyond the file's end");
    }

    Sections.push_back ({ { RawData, RawSize }, Index });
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
// COFF header: the machine is its first field.
constexpr size_t kMachineField = 0;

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
