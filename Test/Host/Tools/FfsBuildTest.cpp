// The firmware file packer: integrity bytes as the DXE core checks them, the
// section walk the dispatcher does, the one-file test volume, and the
// command line that describes any driver's file.
#include <gtest/gtest.h>

#include "FfsBuildArgs.h"
#include "QuorlaneFfs.h"

#include <ExpectedGuids.h>
#include <FirmwareImageLib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using FirmwareImage::Bytes;
using FirmwareImage::DependencyKind;

// What the driver's file must be named and wait for (the tests' own copy).
constexpr EFI_GUID kQuorlaneFile = EXPECTED_QUORLANE_FILE_GUID;
// The protocol whose GUID the dependency expression pushes. The argument test also expects it as
// the default when no --depends-on is given.
constexpr EFI_GUID kHiiSource    = EXPECTED_HII_SOURCE_GUID;
constexpr EFI_GUID kProviderFile = EXPECTED_TEST_HII_PROVIDER_FILE_GUID;
// Any name at all, for the parser: leading zeros in each field.
constexpr EFI_GUID kSample = { 0x0C1E8A7B, 0x0F31, 0x0D55, { 0x0E, 0x21, 0x6B, 0x70, 0x11, 0xA4, 0x3C, 0x58 } };

// A GUID as a firmware file stores it: the first three fields little endian,
// then the eight bytes as they stand.
Bytes
StoredGuid (const EFI_GUID &Guid)
{
  // Shifting, rather than copying the struct, fixes the byte order whatever the host's own order
  // is. Data1 of 0x0C1E8A7B comes out as 7B 8A 1E 0C.
  Bytes Out;
  for (unsigned Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back ((UINT8)(Guid.Data1 >> Shift));
  }

  // Low byte first for both 16-bit fields, so a Data2 of 0x0F31 becomes 31 0F. The result is 4 + 2
  // + 2 + 8 = 16 bytes, the length the name comparisons slice out.
  for (UINT16 Field : { Guid.Data2, Guid.Data3 }) {
    Out.push_back ((UINT8)Field);
    Out.push_back ((UINT8)(Field >> 8));
  }

  Out.insert (Out.end (), Guid.Data4, Guid.Data4 + 8);
  return Out;
}

// These are built at program start from constexpr GUIDs, so they are ready before a test body
// runs. Initialisation order inside this namespace is top to bottom, so StoredGuid's inputs must
// not become run-time values defined further down.
const Bytes kFileNameBytes  = StoredGuid (kQuorlaneFile);
const Bytes kHiiSourceBytes = StoredGuid (kHiiSource);
// Written out by hand and not through StoredGuid, so that the Guid test can check StoredGuid
// against it. Deriving it from the macro would make that check compare the helper with itself.
const Bytes kFfs2Bytes      = { 0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3 };

Bytes
Slice (const Bytes &Data, size_t Offset, size_t Length)
{
  // An EXPECT does not stop the function, and ASSERT cannot be used where a value is returned. The
  // repeated test below therefore returns an empty slice, so no iterator past the end is formed
  // and the caller's comparison fails in the ordinary way.
  EXPECT_LE (Offset + Length, Data.size ());
  if (Offset + Length > Data.size ()) {
    return {};
  }

  return Bytes (Data.begin () + (ptrdiff_t)Offset, Data.begin () + (ptrdiff_t)(Offset + Length));
}

// Reads the three-byte little endian size used by both file and section headers: 34 12 00 gives
// 0x1234. There is no range check, so the caller must know that Offset + 2 lies inside the data.
UINT32
Size24 (const Bytes &Data, size_t Offset)
{
  return Data[Offset] | (Data[Offset + 1] << 8) | ((UINT32)Data[Offset + 2] << 16);
}

// Fills an image with a repeatable pattern: 4D, 54, 5B, 62, 69 for a size of 5. The step 7 is odd,
// so 256 bytes in a row are all different and a shifted or dropped byte shows in a comparison. It
// has no MZ signature, so tests that use it rely on BuildDriverFile taking the image as plain
// bytes; the PE checks are exercised through RunFfsBuild.
Bytes
FakeImage (size_t Size)
{
  Bytes Image (Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Image[Index] = (UINT8)(0x4D + Index * 7);
  }

  return Image;
}

// The smallest PE image the packer takes apart: DOS header, PE signature at
// 0x40, COFF header, optional header with 16 directories, no sections.
Bytes
PeImage (UINT16 Magic, UINT16 Subsystem, UINT16 Machine = 0x8664)
{
  // The optional header starts after the 4-byte signature and the 20-byte COFF header: 0x40 + 4 +
  // 20 = 0x58. Its size is the fixed part plus 16 directories of 8 bytes, so 112 + 128 = 0xF0 for
  // PE32+ (magic 0x20B) and 96 + 128 = 0xE0 for PE32.
  const size_t Optional = 0x58, OptionalSize = Magic == 0x20B ? 0xF0 : 0xE0;
  // Zero fill matters: fields not set below, the section count among them, read as zero. The
  // headers end at 0x58 + 0xF0 = 0x148 at the latest, inside the 0x200 header bytes declared
  // below.
  Bytes        Image (0x240, 0);
  const auto   Put16 = [&Image] (size_t At, UINT16 V) { std::memcpy (&Image[At], &V, 2); };
  const auto   Put32 = [&Image] (size_t At, UINT32 V) { std::memcpy (&Image[At], &V, 4); };
  Put16 (0, 0x5A4D);
  Put32 (0x3C, 0x40);
  Put32 (0x40, 0x00004550);
  Put16 (0x44, Machine);
  Put16 (0x54, (UINT16)OptionalSize);
  Put16 (Optional, Magic);
  Put32 (Optional + 60, 0x200);
  // Offset 68 serves both formats, because PE32 spends on BaseOfData the four bytes that PE32+
  // spends on its wider image base. The directory count comes after the stack and heap sizes,
  // which do differ in width, hence 108 against 92.
  Put16 (Optional + 68, Subsystem);
  Put32 (Optional + (Magic == 0x20B ? 108 : 92), 16);
  return Image;
}

// Quorlane's file as the build makes it: with the version section.
FirmwareImage::DriverFile
QuorlaneWithVersion ()
{
  FirmwareImage::DriverFile Driver = FfsBuild::QuorlaneDriverFile ();
  Driver.Version                   = u"1.0.0";
  // The two bytes differ, so a swapped byte order would be noticed. The command test passes the
  // same number in decimal, 4660, and compares its output with a file built from this description;
  // change both together.
  Driver.BuildNumber               = 0x1234;
  return Driver;
}

// Builds the reference file the other tests take apart. A failed build is recorded but not fatal
// here, so callers that index into the result need their own size check first.
Bytes
BuildQuorlane (const Bytes &Image)
{
  Bytes       File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::BuildDriverFile (Image, QuorlaneWithVersion (), &File, &Error)) << Error;
  return File;
}

// One section as found in the file: where its header starts, counted from the start of the file,
// its type, and its contents without the 4-byte header.
struct SectionSeen {
  size_t Offset;
  UINT8  Type;
  Bytes  Body;
};

// Walks the sections as the DXE core does: each at the next 4-byte boundary,
// sized by its own header, until the file's end.
std::vector<SectionSeen>
WalkSections (const Bytes &File)
{
  std::vector<SectionSeen> Seen;
  const size_t             End    = Size24 (File, 20);
  // Sections begin straight after the 24-byte file header. The end comes from the size field at
  // offset 20 and not from the vector's length, so the walk follows what the file says about
  // itself.
  size_t                   Offset = sizeof (EFI_FFS_FILE_HEADER);
  while (Offset < End) {
    const UINT32 Size = Size24 (File, Offset);
    // A size below 4 could not even cover the section's header, and a size of zero would leave
    // Offset where it is and loop forever. The sections gathered so far are still returned, so the
    // caller's count check fails as well.
    if (Size < sizeof (EFI_COMMON_SECTION_HEADER) || Offset + Size > End) {
      ADD_FAILURE () << "section at " << Offset << " has size " << Size;
      break;
    }

    Seen.push_back ({ Offset, File[Offset + 3], Slice (File, Offset + 4, Size - 4) });
    // Rounds up to a multiple of four. A 5-byte image gives a 9-byte section at 24, which ends at
    // 33; (33 + 3) & ~3 is 36, so bytes 33 to 35 are padding. The loop also stops at End because
    // the last section is not padded.
    const size_t Next = (Offset + Size + 3) & ~(size_t)3;
    for (size_t Pad = Offset + Size; Pad < Next && Pad < End; Pad++) {
      EXPECT_EQ (File[Pad], 0x00) << "pad byte at " << Pad;
    }

    Offset = Next;
  }

  return Seen;
}

// Checks header fields by raw offset, then both 8-bit checksums. The header sum leaves out the
// file checksum and the state byte, while the data sum covers what follows the 24-byte header, so
// each is tested over its own range.
TEST (QuorlaneFile, BothChecksumsHoldAndTheDataChecksumCatchesAFlippedImageByte)
{
  const Bytes File = BuildQuorlane (FakeImage (5));
  ASSERT_GE (File.size (), sizeof (EFI_FFS_FILE_HEADER));

  EXPECT_EQ (Slice (File, 0, 16), kFileNameBytes);
  EXPECT_EQ (File[18], EFI_FV_FILETYPE_DRIVER);
  EXPECT_EQ (File[19], FFS_ATTRIB_CHECKSUM) << "a data checksum, no alignment demand";
  EXPECT_EQ (File[23], 0x07) << "header construction, header valid, data valid";
  // The data and the file checksum byte sum to zero, so a flipped byte of
  // the image shows.
  const Bytes Data = Slice (File, sizeof (EFI_FFS_FILE_HEADER), File.size () - sizeof (EFI_FFS_FILE_HEADER));
  // The cast is needed because the addition is done in int: 0x9C + 0x64 is 0x100, which is zero
  // only once cut back to eight bits.
  EXPECT_EQ ((UINT8)(FirmwareImage::CalculateSum8 (Data.data (), Data.size ()) + File[17]), 0);
  // A file without a data checksum carries this constant in the same byte. If the computed value
  // happened to equal it, the test could not tell a real sum from the constant.
  EXPECT_NE (File[17], FFS_FIXED_CHECKSUM) << "this image's sum must not look like the fixed value";
  EXPECT_TRUE (FirmwareImage::DataChecksumHolds (File.data (), sizeof (EFI_FFS_FILE_HEADER), File.size ()));
  Bytes Flipped = File;
  // Four bytes past the file header is the first image byte, just after the PE32 section's own
  // header. Flipping one bit moves an 8-bit sum by exactly one, so the change cannot cancel out.
  Flipped[sizeof (EFI_FFS_FILE_HEADER) + 4] ^= 0x01;
  EXPECT_FALSE (FirmwareImage::DataChecksumHolds (Flipped.data (), sizeof (EFI_FFS_FILE_HEADER), Flipped.size ()));
  EXPECT_EQ (Size24 (File, 20), File.size ());

  Bytes Header = Slice (File, 0, sizeof (EFI_FFS_FILE_HEADER));
  Header[17]   = 0;  // IntegrityCheck.Checksum.File
  Header[23]   = 0;  // State
  EXPECT_EQ (FirmwareImage::CalculateSum8 (Header.data (), Header.size ()), 0);
  // The stored bytes alone do not sum to zero: the exclusions matter.
  EXPECT_NE (FirmwareImage::CalculateSum8 (File.data (), sizeof (EFI_FFS_FILE_HEADER)), 0);
}

// Compares each section with bytes assembled by hand. The bodies after the image are 18, 14 and 18
// bytes, so the sections start at 24, 36, 60 and 80 and the file is 102 bytes long for each of the
// four image lengths. Since 102 is not a multiple of four, padding after the last section would
// show.
TEST (QuorlaneFile, FourSectionsOnFourByteBoundariesForEveryImageLength)
{
  Bytes Ui;
  for (char Char : std::string ("Quorlane")) {
    Ui.push_back ((UINT8)Char);
    Ui.push_back (0);
  }

  Ui.insert (Ui.end (), { 0, 0 });
  Bytes Depex = { EFI_DEP_PUSH };
  Depex.insert (Depex.end (), kHiiSourceBytes.begin (), kHiiSourceBytes.end ());
  Depex.push_back (EFI_DEP_END);
  // Build number 0x1234 little endian, then "1.0.0" in UCS-2 with its NUL.
  const Bytes Version = { 0x34, 0x12, '1', 0, '.', 0, '0', 0, '.', 0, '0', 0, 0, 0 };

  // Image lengths that leave 0, 3, 2 and 1 pad bytes before the UI section.
  for (size_t ImageSize : { 8, 5, 6, 7 }) {
    SCOPED_TRACE (ImageSize);
    const Bytes Image = FakeImage (ImageSize);
    const Bytes File  = BuildQuorlane (Image);
    const auto  Seen  = WalkSections (File);
    // Fatal on purpose: the lines below index four entries, which would read out of range after a
    // walk that broke off early.
    ASSERT_EQ (Seen.size (), 4u);

    EXPECT_EQ (Seen[0].Type, EFI_SECTION_PE32);
    EXPECT_EQ (Seen[0].Body, Image);
    EXPECT_EQ (Seen[1].Type, EFI_SECTION_USER_INTERFACE);
    EXPECT_EQ (Seen[1].Body, Ui);
    EXPECT_EQ (Seen[2].Type, EFI_SECTION_VERSION);
    EXPECT_EQ (Seen[2].Body, Version);
    EXPECT_EQ (Seen[3].Type, EFI_SECTION_DXE_DEPEX);
    EXPECT_EQ (Seen[3].Body, Depex);
    for (const auto &Section : Seen) {
      EXPECT_EQ (Section.Offset % 4, 0u);
    }

    // The file ends with its last section: no trailing pad inside the size.
    EXPECT_EQ (Seen[3].Offset + 4 + Depex.size (), File.size ());

    // The reader the listing uses finds both names.
    const FirmwareImage::FileFound Found {
      0, File.size (), sizeof (EFI_FFS_FILE_HEADER), {}, EFI_FV_FILETYPE_DRIVER, 0
    };
    // Found is filled in by hand to describe a file at offset 0, so the reader can be tested
    // without building a volume around it. The names come back as narrow strings although the
    // sections hold UCS-2.
    const FirmwareImage::FileNames Names = FirmwareImage::ReadFileNames (File.data (), Found);
    EXPECT_TRUE (Names.HasUiName && Names.HasVersion);
    EXPECT_EQ (Names.UiName, "Quorlane");
    EXPECT_EQ (Names.Version, "1.0.0");
    EXPECT_EQ (Names.BuildNumber, 0x1234);
  }
}

// Builds one volume and checks it by raw offset as well as through the header struct. The
// 0x123-byte image makes a file of 386 bytes, which with the 72 header bytes fits a single 0x1000
// block.
TEST (FirmwareVolume, HeaderChecksumSumsToZeroAndFileFollowsOnEightBytes)
{
  const Bytes File = BuildQuorlane (FakeImage (0x123));
  Bytes       Volume;
  std::string Error;
  ASSERT_TRUE (FirmwareImage::BuildVolume (File, 0x1000, &Volume, &Error)) << Error;

  EFI_FIRMWARE_VOLUME_HEADER Header;
  // The struct already contains one block-map entry and is 64 bytes long; the extra 8 are the
  // terminating entry. This check covers both the copy below and the slice at 64.
  ASSERT_GE (Volume.size (), sizeof (Header) + 8);
  std::memcpy (&Header, Volume.data (), sizeof (Header));

  EXPECT_EQ (Slice (Volume, 0, 16), Bytes (16, 0x00)) << "zero vector";
  EXPECT_EQ (Slice (Volume, 16, 16), kFfs2Bytes);
  EXPECT_EQ (Slice (Volume, 40, 4), (Bytes { '_', 'F', 'V', 'H' }));
  EXPECT_EQ (Header.Revision, 2);
  EXPECT_EQ (Header.ExtHeaderOffset, 0);
  EXPECT_NE (Header.Attributes & EFI_FVB2_ERASE_POLARITY, 0u);
  // Fatal because the next line sums this many bytes of the buffer, and later lines use 72 as the
  // file's start. 72 is a multiple of eight, so the file follows the header without a gap.
  ASSERT_EQ (Header.HeaderLength, 72) << "header, one block-map entry, the zero entry";
  EXPECT_EQ (FirmwareImage::CalculateSum16 (Volume.data (), Header.HeaderLength), 0);
  EXPECT_NE (Header.Checksum, 0) << "a zero checksum would make the sum test vacuous here";

  EXPECT_EQ (Header.FvLength, Volume.size ());
  EXPECT_EQ (Header.BlockMap[0].Length, 0x1000u);
  // Widened before multiplying, so that a large volume's product is not cut to 32 bits before it
  // is compared with the 64-bit length.
  EXPECT_EQ ((UINT64)Header.BlockMap[0].NumBlocks * Header.BlockMap[0].Length, Header.FvLength);
  EXPECT_EQ (Slice (Volume, 64, 8), Bytes (8, 0x00)) << "block map terminator";

  // The file at the first 8-byte boundary, its state byte stored inverted for
  // erase polarity 1, and erased flash after it.
  Bytes Stored = Slice (Volume, 72, File.size ());
  ASSERT_EQ (Stored.size (), File.size ());
  // The file on its own carries state 0x07, and its complement is 0xF8. Putting the plain value
  // back afterwards lets one comparison prove that no other byte changed on the way into the
  // volume.
  EXPECT_EQ (Stored[23], 0xF8);
  Stored[23] = File[23];
  EXPECT_EQ (Stored, File);
  EXPECT_EQ (Slice (Volume, 72 + File.size (), Volume.size () - 72 - File.size ()),
             Bytes (Volume.size () - 72 - File.size (), 0xFF));
}

TEST (FirmwareVolume, LengthIsWholeBlocks)
{
  // File sizes around the first block boundary (72 header bytes before it).
  struct {
    // 72 + 4024 is exactly 4096, so one block is enough; one byte more makes 4097 and needs a
    // second. The 24-byte case is the size of a bare file header and still takes a whole block.
    size_t FileSize;
    UINT32 Blocks;
  } const Cases[] = {
    { 0x1000 - 72, 1 },
    { 0x1000 - 71, 2 },
    { 24, 1 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.FileSize);
    Bytes       File (Case.FileSize, 0x11);
    Bytes       Volume;
    std::string Error;
    ASSERT_TRUE (FirmwareImage::BuildVolume (File, 0x1000, &Volume, &Error)) << Error;
    EXPECT_EQ (Volume.size (), Case.Blocks * 0x1000u);
    // The signature is at 40 and the block map 16 bytes after it, at 56. Only the low byte of the
    // count is read, which is enough for the values 1 and 2 used here.
    EXPECT_EQ (Volume[40 + 16], Case.Blocks & 0xFF);  // BlockMap[0].NumBlocks
    EXPECT_EQ (FirmwareImage::CalculateSum16 (Volume.data (), 72), 0);
  }
}

// Tests both sides of the limit for sections and for files. With its 4-byte header, a body of
// 0xFFFFFC would need the size 0x1000000, whose low 24 bits are zero. The outputs start with a
// marker byte so that padding, clearing or a partial write before the refusal would be seen.
TEST (FfsLimits, SizesBeyondTwentyFourBitsAreRefusedAndLeaveTheOutputAlone)
{
  std::string Error;
  Bytes       Sections = { 0x55 };

  // A section body of 0xFFFFFB bytes is the largest a 24-bit size holds.
  EXPECT_FALSE (FirmwareImage::AppendSection (Sections, EFI_SECTION_PE32, Bytes (0xFFFFFC), &Error));
  EXPECT_NE (Error.find ("24-bit"), std::string::npos) << Error;
  EXPECT_EQ (Sections, Bytes { 0x55 });

  Bytes Largest;
  ASSERT_TRUE (FirmwareImage::AppendSection (Largest, EFI_SECTION_PE32, Bytes (0xFFFFFB), &Error));
  EXPECT_EQ (Size24 (Largest, 0), 0xFFFFFFu);

  // The same limit for the file: header and sections together.
  Bytes File = { 0x66 };
  // Parentheses give a count of zero bytes, whereas the braces in the comparisons give a single
  // byte. With the 24-byte header, 0xFFFFFF - 23 comes to 0x1000000 and is refused, and one byte
  // less fits exactly.
  EXPECT_FALSE (FirmwareImage::BuildFile (kQuorlaneFile, EFI_FV_FILETYPE_DRIVER, Bytes (0xFFFFFF - 23), &File, &Error));
  EXPECT_EQ (File, Bytes { 0x66 });
  EXPECT_TRUE (FirmwareImage::BuildFile (kQuorlaneFile, EFI_FV_FILETYPE_DRIVER, Bytes (0xFFFFFF - 24), &File, &Error));
  // Reading the size at offset 20 also shows that success replaces the old contents: had the file
  // been appended after the marker byte, the field would sit one byte later.
  EXPECT_EQ (Size24 (File, 20), 0xFFFFFFu);
}

TEST (Guid, RegistryFormInEitherCaseAndNothingElse)
{
  // The byte order the checks above compare in, against a name written out
  // byte by byte.
  EXPECT_EQ (StoredGuid (EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID), kFfs2Bytes);

  EFI_GUID Parsed {};
  // The sample's leading zeros matter on the way back too: a formatter that did not pad its fields
  // would shorten the text. The output is upper case even when the input was lower case.
  ASSERT_TRUE (FirmwareImage::ParseGuid ("0C1E8A7B-0F31-0D55-0E21-6B7011A43C58", &Parsed));
  EXPECT_TRUE (FirmwareImage::SameGuid (Parsed, kSample));
  ASSERT_TRUE (FirmwareImage::ParseGuid ("0c1e8a7b-0f31-0d55-0e21-6b7011a43c58", &Parsed));
  EXPECT_TRUE (FirmwareImage::SameGuid (Parsed, kSample));
  EXPECT_EQ (FirmwareImage::FormatGuid (Parsed), "0C1E8A7B-0F31-0D55-0E21-6B7011A43C58");

  // The wrong digit, the moved dash, the spaces and the 0x prefix all keep the right length of 36
  // characters, so a length check alone would let them through. The prefix case also catches a
  // parser that hands its fields to a lenient number routine.
  const char *const Bad[] = {
    "",
    "0C1E8A7B-0F31-0D55-0E21-6B7011A43C5",    // a digit short
    "0C1E8A7B-0F31-0D55-0E21-6B7011A43C588",  // a digit over
    "{0C1E8A7B-0F31-0D55-0E21-6B7011A43C58}",
    "0C1E8A7B-0F31-0D55-0E21-6B7011A43C5G",
    "0C1E8A7B-0F31-0D55-0E216-B7011A43C58",  // dash out of place
    "0C1E8A7B 0F31 0D55 0E21 6B7011A43C58",
    "0x0C1E8A7B-0F31-0D55-0E21-6B7011A43C",
  };
  for (const char *Text : Bad) {
    SCOPED_TRACE (Text);
    EFI_GUID Untouched = kSample;
    EXPECT_FALSE (FirmwareImage::ParseGuid (Text, &Untouched));
    EXPECT_TRUE (FirmwareImage::SameGuid (Untouched, kSample));
  }
}

// Parsing is tested apart from running: the file names here are never created. The first table
// gives options added to a minimal valid line, the second gives whole lines that must be refused
// together with a part of the message.
TEST (FfsBuildArgs, DriverDescriptionFromTheCommandLine)
{
  const std::vector<std::string> Base = { "--image", "d.efi", "--ffs", "d.ffs" };
  // Version and BuildNumber default to empty and zero, so cases that leave them out also check
  // that nothing is set without the options. Protocol is compared only when the dependency kind is
  // Protocol; in the other cases its {} is just a placeholder.
  struct {
    std::vector<std::string> Extra;
    EFI_GUID                 File;
    std::u16string           UiName;
    DependencyKind           Dependency;
    EFI_GUID                 Protocol;
    std::u16string           Version     = {};
    UINT16                   BuildNumber = 0;
  } const Cases[] = {
    { {}, kQuorlaneFile, u"Quorlane", DependencyKind::Protocol, kHiiSource },
    { { "--file-version", "1.0.0", "--build-number", "65535" },
      kQuorlaneFile,
      u"Quorlane",
      DependencyKind::Protocol,
      kHiiSource,
      u"1.0.0",
      65535 },
    { { "--file-version", "2.1.0-rc1" },
      kQuorlaneFile,
      u"Quorlane",
      DependencyKind::Protocol,
      kHiiSource,
      u"2.1.0-rc1",
      0 },
    { { "--driver", "quorlane" }, kQuorlaneFile, u"Quorlane", DependencyKind::Protocol, kHiiSource },
    { { "--file-guid", "0C1E8A7B-0F31-0D55-0E21-6B7011A43C58", "--ui-name", "TestHiiProvider", "--depends-on", "TRUE" },
      kSample,
      u"TestHiiProvider",
      DependencyKind::True,
      {} },
    { { "--file-guid", "12345678-9abc-def0-1234-56789abcdef0", "--ui-name", "Probe", "--depends-on",
        "0C1E8A7B-0F31-0D55-0E21-6B7011A43C58" },
      { 0x12345678, 0x9ABC, 0xDEF0, { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0 } },
      u"Probe",
      DependencyKind::Protocol,
      kSample },
    // Explicit settings win over --driver wherever they stand.
    { { "--depends-on", "none", "--ui-name", "Late", "--driver", "quorlane" },
      kQuorlaneFile,
      u"Late",
      DependencyKind::None,
      {} },
    { { "--depends-on", "TRUE" }, kQuorlaneFile, u"Quorlane", DependencyKind::True, {} },
  };
  for (const auto &Case : Cases) {
    std::vector<std::string> Args = Base;
    Args.insert (Args.end (), Case.Extra.begin (), Case.Extra.end ());
    SCOPED_TRACE (testing::PrintToString (Args));
    // Declared inside the loop so that each case starts from the defaults; a shared object could
    // carry one case's settings into the next.
    FfsBuild::FfsBuildArgs    Parsed;
    const CommandLine::Parsed Outcome = FfsBuild::ParseFfsBuildArgs (Args, &Parsed);
    ASSERT_TRUE (Outcome.Run) << Outcome.Text;
    EXPECT_EQ (Parsed.ImagePath, "d.efi");
    EXPECT_EQ (Parsed.FfsPath, "d.ffs");
    EXPECT_TRUE (FirmwareImage::SameGuid (Parsed.Driver.Name, Case.File))
      << FirmwareImage::FormatGuid (Parsed.Driver.Name);
    EXPECT_TRUE (Parsed.Driver.UiName == Case.UiName);
    EXPECT_EQ (Parsed.Driver.Dependency, Case.Dependency);
    if (Case.Dependency == DependencyKind::Protocol) {
      EXPECT_TRUE (FirmwareImage::SameGuid (Parsed.Driver.Protocol, Case.Protocol))
        << FirmwareImage::FormatGuid (Parsed.Driver.Protocol);
    }

    EXPECT_TRUE (Parsed.Driver.Version == Case.Version);
    EXPECT_EQ (Parsed.Driver.BuildNumber, Case.BuildNumber);
  }

  // Expected is searched for inside the message, not compared with all of it. Some neighbours of
  // accepted values appear here: "true" is read as a GUID because only the upper-case word is the
  // keyword, and 65536 is one more than the largest 16-bit build number.
  struct {
    std::vector<std::string> Args;
    const char              *Expected;
  } const Bad[] = {
    { { "--image", "d.efi", "--ffs", "d.ffs", "--file-guid", "0C1E8A7B-0F31-0D55-0E21" },
      "--file-guid 0C1E8A7B-0F31-0D55-0E21: not a GUID" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--depends-on", "true" }, "--depends-on true: not a GUID" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--ui-name", "" }, "printable ASCII" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--ui-name", "Tab\there" }, "printable ASCII" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--driver", "other" }, "--driver other: not a driver this tree knows" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--depends-on", "none", "--depex", "d.depex" },
      "no dependency to write" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--guid", "x" }, "unknown option '--guid'; usage: FfsBuild --image" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--file-version", "" },
      "--file-version '': the version must be printable" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--file-version", "1.0", "--build-number", "65536" },
      "--build-number 65536: not a decimal number" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--file-version", "1.0", "--build-number", "-1" }, "--build-number -1" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--file-version", "1.0", "--build-number", "0x10" },
      "--build-number 0x10" },
    { { "--image", "d.efi", "--ffs", "d.ffs", "--build-number", "3" }, "a build number goes with a --file-version" },
    { { "--image", "d.efi", "--ffs" }, "--ffs needs a value" },
    { { "--image", "d.efi" }, "give --image and --ffs; usage: FfsBuild" },
    { { "--image", "d.efi", "--ffs", "a.ffs", "--ffs", "b.ffs" }, "--ffs given twice" },
    { { "--image", "d.efi", "--ffs", "d.efi" }, "--ffs d.efi is the input image (--image d.efi)" },
    { { "--image", "d.efi", "--ffs", "./sub/../d.efi" }, "--ffs ./sub/../d.efi is the input image" },
    { { "--image", "d.efi", "--ffs", "d.out", "--depex", "d.out" }, "--ffs and --depex name the same file, d.out" },
  };
  for (const auto &Case : Bad) {
    SCOPED_TRACE (testing::PrintToString (Case.Args));
    FfsBuild::FfsBuildArgs    Parsed;
    const CommandLine::Parsed Outcome = FfsBuild::ParseFfsBuildArgs (Case.Args, &Parsed);
    EXPECT_FALSE (Outcome.Run);
    // A wrong command line has its own exit status, while a run that fails on its files returns 1
    // in the command test below. The message must stay on one line, usage text included.
    EXPECT_EQ (Outcome.Status, CommandLine::kExitUsage);
    EXPECT_EQ (Outcome.Text.find ('\n'), std::string::npos) << Outcome.Text;
    EXPECT_NE (Outcome.Text.find (Case.Expected), std::string::npos) << Outcome.Text;
  }
}

// The command: what it reads is a PE32+ driver image (and says what else a
// file is); what it writes appears only complete, and a refusal, or an
// output that cannot be written, writes nothing.
TEST (FfsBuildCommand, WritesEveryOutputOrNothing)
{
  // A writable array and not a string literal, because mkdtemp replaces the X characters in place.
  // Each run thus gets a directory of its own.
  char Template[] = "/tmp/FfsBuildTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           Image = Dir / "d.efi", Empty = Dir / "empty.efi";
  const Bytes                 Pe = PeImage (0x20B, 11);
  std::string                 Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Image, Pe, &Error)) << Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Empty, {}, &Error)) << Error;
  // What a user may hand over in place of a driver.
  const std::string Elf = Dir / "true", Text = Dir / "notes.txt", Noise = Dir / "noise.bin", App = Dir / "app.efi",
                    Pe32 = Dir / "ia32.efi", Runtime = Dir / "runtime.efi";
  Bytes ElfBytes (0x80, 0);
  // The literal is split because a hex escape takes as many hex digits as follow: written in one
  // piece, the E of ELF would be read as part of the escape.
  std::memcpy (ElfBytes.data (),
               "\x7F"
               "ELF\x02\x01\x01",
               7);
  // Holds a UTF-8 arrow, a tab and line breaks, so the text check must accept more than printable
  // ASCII to name this file correctly.
  const std::string Notes = "Quorlane \xE2\x86\x92 build notes\n\tnot an image\n";
  Bytes             NoiseBytes (0x300);
  for (size_t Index = 0; Index < NoiseBytes.size (); Index++) {
    // The step 37 is odd, so 0x300 bytes run through all 256 values three times, zero and control
    // bytes included. That keeps the file from passing as text, and it starts with 0B 30 and not
    // with MZ.
    NoiseBytes[Index] = (UINT8)(Index * 37 + 11);
  }

  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Elf, ElfBytes, &Error)) << Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Text, Bytes (Notes.begin (), Notes.end ()), &Error)) << Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Noise, NoiseBytes, &Error)) << Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (App, PeImage (0x20B, 10), &Error)) << Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Pe32, PeImage (0x10B, 11, 0x014C), &Error)) << Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Runtime, PeImage (0x20B, 12), &Error)) << Error;
  // Parses and then runs, as the command does. The parse must succeed, so a refusal seen by the
  // callers comes from RunFfsBuild and its files, not from the options.
  const auto Run = [] (const std::vector<std::string> &Args, std::string *Line) {
    FfsBuild::FfsBuildArgs    Parsed;
    const CommandLine::Parsed Outcome = FfsBuild::ParseFfsBuildArgs (Args, &Parsed);
    EXPECT_TRUE (Outcome.Run) << Outcome.Text;
    return FfsBuild::RunFfsBuild (Parsed, Line);
  };

  // As the build runs it: the version section from the command line.
  const std::string Ffs = Dir / "d.ffs", Fv = Dir / "d.fv", Depex = Dir / "d.depex";
  EXPECT_EQ (Run ({ "--image", Image, "--ffs", Ffs, "--fv", Fv, "--depex", Depex, "--file-version", "1.0.0",
                    "--build-number", "4660" },
                  &Error),
             0)
    << Error;
  Bytes Written, Volume, Expression, ExpectedVolume;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Ffs, &Written, &Error)) << Error;
  EXPECT_EQ (Written, BuildQuorlane (Pe));
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Fv, &Volume, &Error)) << Error;
  // The volume is rebuilt from the file just read back, with the block size the command uses, so
  // the two outputs are checked against each other as well as against the library.
  ASSERT_TRUE (FirmwareImage::BuildVolume (Written, FfsBuild::kTestVolumeBlockSize, &ExpectedVolume, &Error)) << Error;
  EXPECT_EQ (Volume, ExpectedVolume);
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Depex, &Expression, &Error)) << Error;
  // The description without a version is enough here, because the version section has no part in
  // the dependency expression.
  EXPECT_EQ (Expression, FirmwareImage::DependencyExpression (FfsBuild::QuorlaneDriverFile ()));

  struct {
    std::string Image;
    std::string Line;
  } const Refused[] = {
    { Dir.string (), "cannot read " + Dir.string () + ": Is a directory" },
    { Empty, Empty + ": the image is empty" },
    { (Dir / "absent.efi").string (), "cannot read " + (Dir / "absent.efi").string () + ": No such file or directory" },
    { Elf, Elf + ": an ELF file (a Linux program or object), not a UEFI image: a driver is linked as PE32+" },
    { Text, Text + ": a text file, not a UEFI image: a driver is linked as PE32+" },
    { Noise, Noise + ": not a PE image: no DOS header (\"MZ\")" },
    { App, App + ": an EFI application image (subsystem 10), not a driver: a DRIVER file holds an EFI boot-service "
                 "or runtime driver (subsystem 11 or 12)" },
    { Pe32, Pe32 + ": a PE32 image (IA32), not PE32+: a DXE driver of a 64-bit firmware is PE32+" },
  };
  for (const auto &Case : Refused) {
    const std::string Fresh = Dir / "fresh.ffs";
    // The same output name serves each refusal: it must not exist after any of them, so nothing
    // has to be cleaned up between cases. The message is compared whole, which also requires each
    // run to replace the text left by the one before.
    EXPECT_EQ (Run ({ "--image", Case.Image, "--ffs", Fresh }, &Error), 1);
    EXPECT_EQ (Error, Case.Line);
    EXPECT_FALSE (std::filesystem::exists (Fresh));
  }

  // A runtime driver is a driver too.
  const std::string RuntimeFfs = Dir / "runtime.ffs";
  EXPECT_EQ (Run ({ "--image", Runtime, "--ffs", RuntimeFfs }, &Error), 0) << Error;

  // One output that cannot be written: none of them changes, the one before
  // it in the order written included.
  const Bytes OldFfs (8, 0x5A);
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Ffs, OldFfs, &Error)) << Error;
  const std::string Dangling = Dir / "dangling.fv";
  std::filesystem::create_symlink (Dir / "nowhere.fv", Dangling);
  EXPECT_EQ (Run ({ "--image", Image, "--ffs", Ffs, "--fv", Dangling }, &Error), 1);
  EXPECT_EQ (Error, "cannot write " + Dangling + ": it is a link to " + (Dir / "nowhere.fv").string () +
                      ", which does not exist");
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Ffs, &Written, &Error)) << Error;
  EXPECT_EQ (Written, OldFfs);
  // The link must survive as a link, and its target must not have been created through it. The
  // target is tested by its own path because exists() follows links and would report a dangling
  // one as absent.
  EXPECT_TRUE (std::filesystem::is_symlink (Dangling));
  EXPECT_FALSE (std::filesystem::exists (Dir / "nowhere.fv"));

  std::filesystem::remove_all (Dir);
}

// Covers the two dependency kinds the Quorlane file does not use. The description leaves the
// version empty, so no version section is written and the dependency is the third section here,
// not the fourth.
TEST (DriverFile, DependencySectionFollowsTheDescription)
{
  const Bytes Image = FakeImage (9);
  struct {
    FirmwareImage::DependencyKind Dependency;
    Bytes                         Depex;  // empty: no dependency section
  } const Cases[] = {
    { FirmwareImage::DependencyKind::True, { EFI_DEP_TRUE, EFI_DEP_END } },
    { FirmwareImage::DependencyKind::None, {} },
  };
  for (const auto &Case : Cases) {
    // The stand-in HII provider's file, as the build describes it.
    const FirmwareImage::DriverFile Driver { kProviderFile, u"TestHiiProvider", Case.Dependency, {} };
    Bytes                           File;
    std::string                     Error;
    ASSERT_TRUE (FirmwareImage::BuildDriverFile (Image, Driver, &File, &Error)) << Error;
    EXPECT_EQ (Slice (File, 0, 16), StoredGuid (kProviderFile));
    const auto Seen = WalkSections (File);
    // Must stay fatal and ahead of the indexing. An empty Depex means the section is left out
    // altogether, not written with an empty body, so the count drops to two.
    ASSERT_EQ (Seen.size (), Case.Depex.empty () ? 2u : 3u);
    EXPECT_EQ (Seen[0].Body, Image);
    EXPECT_EQ (Seen[1].Body, FirmwareImage::UserInterfaceName (u"TestHiiProvider"));
    if (!Case.Depex.empty ()) {
      EXPECT_EQ (Seen[2].Type, EFI_SECTION_DXE_DEPEX);
      EXPECT_EQ (Seen[2].Body, Case.Depex);
    }
  }
}

}  // namespace
