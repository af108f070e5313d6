// The firmware-image tool against small images built here the way OVMF's is
// laid out: a flash volume holding one volume-image file whose LZMA section
// holds a raw pad and the DXE volume (DXE core and one driver), followed by a
// second flash volume that must come through untouched.
#include <gtest/gtest.h>

#include "FvInsertCommand.h"
#include "InsertFiles.h"
#include "MeasureCommand.h"
#include "LayoutImages.h"
#include "VolumeDigest.h"

#include <FirmwareImageLib.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace {

using FirmwareImage::Bytes;
using namespace FvInsert;

constexpr EFI_GUID kDxeCoreGuid   = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01 } };
constexpr EFI_GUID kDriverGuid    = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02 } };
constexpr EFI_GUID kImageFileGuid = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03 } };
constexpr EFI_GUID kSecFileGuid   = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x04 } };
constexpr EFI_GUID kGuidA         = { 0xAAAAAAAA, 0x0001, 0x0002, { 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A } };
constexpr EFI_GUID kGuidB         = { 0xBBBBBBBB, 0x0001, 0x0002, { 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A } };

constexpr size_t kVolumeHeader  = 72;  // header, one block-map entry, the zero entry
constexpr size_t kImageFile     = kVolumeHeader;
constexpr size_t kGuidedSection = kImageFile + sizeof (EFI_FFS_FILE_HEADER);
constexpr size_t kLzmaStream    = kGuidedSection + sizeof (EFI_GUID_DEFINED_SECTION);
// In the decompressed stream: a raw section of 0x20 bytes, then the volume
// image section's header.
constexpr size_t kDxeInStream = 0x20 + sizeof (EFI_COMMON_SECTION_HEADER);

size_t
AlignUp8 (size_t Value)
{
  return (Value + 7) & ~(size_t)7;
}

UINT32
Size24 (const UINT8 *Field)
{
  return Field[0] | (Field[1] << 8) | ((UINT32)Field[2] << 16);
}

// Bytes that LZMA cannot shrink (a fixed-seed generator: same bytes each run).
Bytes
Noise (size_t Size, UINT32 Seed)
{
  Bytes Out (Size);
  for (auto &Byte : Out) {
    Seed = Seed * 1103515245u + 12345u;
    Byte = (UINT8)(Seed >> 24);
  }

  return Out;
}

Bytes
FileOf (const EFI_GUID &Name, EFI_FV_FILETYPE Type, EFI_SECTION_TYPE SectionType, const Bytes &Body)
{
  Bytes       Sections, File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::AppendSection (Sections, SectionType, Body, &Error)) << Error;
  EXPECT_TRUE (FirmwareImage::BuildFile (Name, Type, Sections, &File, &Error)) << Error;
  return File;
}

Bytes
DriverFfs (const EFI_GUID &Name, size_t ImageSize)
{
  Bytes       File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::BuildDriverFile (Noise (ImageSize, Name.Data1),
                                               { Name, u"T", FirmwareImage::DependencyKind::True, {} }, &File, &Error))
    << Error;
  return File;
}

// A driver file whose one section (7 bytes) is followed by a padding byte
// inside the file: what a packer that pads every section to 4 bytes writes.
Bytes
PaddedDriverFfs (const EFI_GUID &Name)
{
  Bytes       Sections, File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::AppendSection (Sections, EFI_SECTION_PE32, Bytes (3, 0xCC), &Error)) << Error;
  EXPECT_EQ (Sections.size (), 7u);
  Sections.push_back (0x00);
  EXPECT_TRUE (FirmwareImage::BuildFile (Name, EFI_FV_FILETYPE_DRIVER, Sections, &File, &Error)) << Error;
  return File;
}

Bytes
VolumeOf (const std::vector<Bytes> &Files, size_t Length, bool ErasePolarity)
{
  FirmwareImage::VolumeLayout Layout;
  Layout.Length        = Length;
  Layout.ErasePolarity = ErasePolarity;
  Bytes       Volume;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::BuildVolume (Files, Layout, &Volume, &Error)) << Error;
  return Volume;
}

struct ImagePlan {
  bool                          ErasePolarity    = true;
  size_t                        DxeLength        = 0x4000;
  size_t                        FlashLength      = 0x10000;
  bool                          DxeCore          = true;
  bool                          Driver           = true;
  bool                          FileAfterImage   = false;
  bool                          SectionAfterLzma = false;  // a raw section after it in the same file
  bool                          SecondDxeVolume  = false;  // another volume with a DXE core in the stream
  UINT8                         Properties       = 0x5D;   // of the LZMA stream: lc 3, lp 0, pb 2
  std::vector<Bytes>            ExtraDxeFiles;             // after the driver
  Bytes                         CoreImage = {};            // the DXE core's PE32 section (default: noise)
  std::function<void (Bytes &)> TouchDxeVolume;            // before compression
  std::function<void (Bytes &)> TouchLzma;                 // the compressed stream
};

struct ImageFixture {
  Bytes  Image;
  Bytes  Stream;   // what the LZMA section decompresses to
  size_t DxeFree;  // the DXE volume's first free byte
};

ImageFixture
BuildImage (const ImagePlan &Plan)
{
  std::vector<Bytes> DxeFiles;
  if (Plan.DxeCore) {
    DxeFiles.push_back (FileOf (kDxeCoreGuid, EFI_FV_FILETYPE_DXE_CORE, EFI_SECTION_PE32,
                                Plan.CoreImage.empty () ? Noise (0x101, 1) : Plan.CoreImage));
  }

  if (Plan.Driver) {
    DxeFiles.push_back (DriverFfs (kDriverGuid, 0x77));
  } else {
    DxeFiles.push_back (FileOf (kGuidB, EFI_FV_FILETYPE_RAW, EFI_SECTION_RAW, Bytes (8, 0x42)));
  }

  DxeFiles.insert (DxeFiles.end (), Plan.ExtraDxeFiles.begin (), Plan.ExtraDxeFiles.end ());
  size_t Free = kVolumeHeader;
  for (const Bytes &File : DxeFiles) {
    Free = AlignUp8 (AlignUp8 (Free) + File.size ());
  }

  Bytes Dxe = VolumeOf (DxeFiles, Plan.DxeLength, Plan.ErasePolarity);
  if (Plan.TouchDxeVolume) {
    Plan.TouchDxeVolume (Dxe);
  }

  ImageFixture Fixture { {}, {}, Free };
  std::string  Error;
  EXPECT_TRUE (FirmwareImage::AppendSection (Fixture.Stream, EFI_SECTION_RAW, Bytes (0x1C, 0x00), &Error));
  EXPECT_TRUE (FirmwareImage::AppendSection (Fixture.Stream, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Dxe, &Error));
  if (Plan.SecondDxeVolume) {
    const Bytes Core = FileOf (kSecFileGuid, EFI_FV_FILETYPE_DXE_CORE, EFI_SECTION_PE32, Noise (0x40, 3));
    EXPECT_TRUE (FirmwareImage::AppendSection (Fixture.Stream, EFI_SECTION_FIRMWARE_VOLUME_IMAGE,
                                               VolumeOf ({ Core }, 0x1000, Plan.ErasePolarity), &Error));
  }

  Bytes Lzma;
  EXPECT_TRUE (LzmaEncode (Fixture.Stream, Plan.Properties, 1u << 20, &Lzma, &Error)) << Error;
  if (Plan.TouchLzma) {
    Plan.TouchLzma (Lzma);
  }

  EFI_GUID_DEFINED_SECTION Guided {};
  FirmwareImage::Write24 (Guided.CommonHeader.Size, (UINT32)(sizeof (Guided) + Lzma.size ()));
  Guided.CommonHeader.Type     = EFI_SECTION_GUID_DEFINED;
  Guided.SectionDefinitionGuid = EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID;
  Guided.DataOffset            = sizeof (Guided);
  Guided.Attributes            = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
  Bytes Section (sizeof (Guided) + Lzma.size ());
  std::memcpy (Section.data (), &Guided, sizeof (Guided));
  std::copy (Lzma.begin (), Lzma.end (), Section.begin () + sizeof (Guided));
  if (Plan.SectionAfterLzma) {
    EXPECT_TRUE (FirmwareImage::AppendSection (Section, EFI_SECTION_RAW, Bytes (5, 0x42), &Error));
  }

  Bytes ImageFile;
  EXPECT_TRUE (
    FirmwareImage::BuildFile (kImageFileGuid, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Section, &ImageFile, &Error));

  std::vector<Bytes> FlashFiles { ImageFile };
  if (Plan.FileAfterImage) {
    FlashFiles.push_back (FileOf (kSecFileGuid, EFI_FV_FILETYPE_RAW, EFI_SECTION_RAW, Bytes (8, 0x42)));
  }

  Fixture.Image   = VolumeOf (FlashFiles, Plan.FlashLength, Plan.ErasePolarity);
  const Bytes Sec = VolumeOf (
    { FileOf (kSecFileGuid, EFI_FV_FILETYPE_SECURITY_CORE, EFI_SECTION_PE32, Noise (0x50, 2)) }, 0, Plan.ErasePolarity);
  Fixture.Image.insert (Fixture.Image.end (), Sec.begin (), Sec.end ());
  return Fixture;
}

// The added file as the volume must hold it: as given, its state byte stored
// for the volume's erase polarity.
Bytes
Stored (Bytes File, bool ErasePolarity)
{
  File[OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = ErasePolarity ? 0xF8 : 0x07;
  return File;
}

// Both integrity bytes of the file at Offset again, after a test changed it.
void
Reseal (Bytes &Buffer, size_t Offset, size_t Size, size_t HeaderSize = sizeof (EFI_FFS_FILE_HEADER))
{
  FirmwareImage::SealFile (Buffer.data () + Offset, HeaderSize, Size);
}

// The header checksum of the volume at Offset again.
void
ResealVolumeHeader (Bytes &Buffer, size_t Offset)
{
  const size_t At = Offset + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum);
  Buffer[At] = Buffer[At + 1] = 0;
  const UINT16 Sum            = FirmwareImage::CalculateCheckSum16 (Buffer.data () + Offset, kVolumeHeader);
  std::memcpy (&Buffer[At], &Sum, sizeof (Sum));
}

// A raw file of exactly Size bytes (at least a header and a section header).
Bytes
RawFfs (const EFI_GUID &Name, size_t Size)
{
  return FileOf (Name, EFI_FV_FILETYPE_RAW, EFI_SECTION_RAW,
                 Bytes (Size - sizeof (EFI_FFS_FILE_HEADER) - sizeof (EFI_COMMON_SECTION_HEADER), 0x5A));
}

// In the fixture's DXE volume: the DXE core at 0x48, the driver after it.
constexpr size_t kDriverInDxe = 0x168;

class InsertIntoImage : public ::testing::TestWithParam<bool> {};

TEST_P (InsertIntoImage, AppendsToTheDxeVolumeAndRewritesWhatEnclosesIt)
{
  const bool  Polarity = GetParam ();
  const UINT8 Erased   = Polarity ? 0xFF : 0x00;
  ImagePlan   Plan;
  Plan.ErasePolarity         = Polarity;
  const ImageFixture Fixture = BuildImage (Plan);
  const Bytes        A       = DriverFfs (kGuidA, 0x123);
  const Bytes        B       = DriverFfs (kGuidB, 0x40);

  InsertedImage Made;
  std::string   Error;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", A }, { "b.ffs", B } }, &Made, &Error)) << Error;
  const Bytes &Image = Made.Image;
  ASSERT_EQ (Image.size (), Fixture.Image.size ());

  // The DXE volume: the same stream but for the two files in its free space,
  // each on the next 8-byte boundary; its header and length as they were.
  Bytes        Expected = Fixture.Stream;
  const size_t AtA      = kDxeInStream + Fixture.DxeFree;
  const size_t AtB      = kDxeInStream + AlignUp8 (Fixture.DxeFree + A.size ());
  ASSERT_LE (AtB + B.size (), kDxeInStream + Plan.DxeLength);
  const Bytes StoredA = Stored (A, Polarity), StoredB = Stored (B, Polarity);
  std::copy (StoredA.begin (), StoredA.end (), Expected.begin () + (ptrdiff_t)AtA);
  std::copy (StoredB.begin (), StoredB.end (), Expected.begin () + (ptrdiff_t)AtB);
  EXPECT_EQ (Made.Streams.front (), Expected);

  // The LZMA stream in the image decodes to it, and its header says how long
  // it is (not "unknown", which the firmware's SEC decoder cannot take).
  const UINT32 SectionSize = Size24 (&Image[kGuidedSection]);
  const UINT32 FileSize    = Size24 (&Image[kImageFile + OFFSET_OF (EFI_FFS_FILE_HEADER, Size)]);
  ASSERT_GT (SectionSize, sizeof (EFI_GUID_DEFINED_SECTION) + kLzmaHeaderSize);
  EXPECT_EQ (FileSize, sizeof (EFI_FFS_FILE_HEADER) + SectionSize);
  UINT64 StatedSize;
  std::memcpy (&StatedSize, &Image[kLzmaStream + kLzmaUncompressedField], sizeof (StatedSize));
  EXPECT_EQ (StatedSize, Expected.size ());
  Bytes Decoded;
  ASSERT_TRUE (
    LzmaDecode (&Image[kLzmaStream], SectionSize - sizeof (EFI_GUID_DEFINED_SECTION), 1u << 24, &Decoded, &Error))
    << Error;
  EXPECT_EQ (Decoded, Expected);

  // The volume-image file's header: checksum over the header with state and
  // file checksum at zero, fixed file checksum, state kept.
  Bytes Header (&Image[kImageFile], &Image[kImageFile] + sizeof (EFI_FFS_FILE_HEADER));
  EXPECT_EQ (Header[17], FFS_FIXED_CHECKSUM);
  EXPECT_EQ (Header[23], Fixture.Image[kImageFile + 23]);
  Header[17] = Header[23] = 0;
  EXPECT_EQ (FirmwareImage::CalculateSum8 (Header.data (), Header.size ()), 0);

  // The flash volume's header as it was and its rest erased; the next
  // volume untouched.
  EXPECT_TRUE (std::equal (Image.begin (), Image.begin () + kVolumeHeader, Fixture.Image.begin ()));
  for (size_t Index = kImageFile + FileSize; Index < Plan.FlashLength; Index++) {
    ASSERT_EQ (Image[Index], Erased) << "flash volume byte " << Index;
  }

  EXPECT_TRUE (std::equal (Image.begin () + (ptrdiff_t)Plan.FlashLength, Image.end (),
                           Fixture.Image.begin () + (ptrdiff_t)Plan.FlashLength));

  // Read back, the DXE volume lists the files in order.
  ImageLayout Layout;
  ASSERT_TRUE (ReadImage (Image, &Layout, &Error)) << Error;
  std::vector<UINT32> Names;
  Names.reserve (Layout.TargetVolume ().Files.size ());
  for (const FileFound &File : Layout.TargetVolume ().Files) {
    Names.push_back (File.Name.Data1);
  }

  EXPECT_EQ (Names, (std::vector<UINT32> { kDxeCoreGuid.Data1, kDriverGuid.Data1, kGuidA.Data1, kGuidB.Data1 }));

  // What is left free: the flash volume after the rewritten volume-image
  // file, the DXE volume after B.
  FreeSpace Free {};
  ASSERT_TRUE (MeasureFreeSpace (Image, &Free, &Error)) << Error;
  EXPECT_EQ (Free.FlashVolume, Plan.FlashLength - AlignUp8 (kImageFile + FileSize));
  EXPECT_EQ (Free.DxeVolume, Plan.DxeLength - AlignUp8 (AtB + B.size () - kDxeInStream));

  // Same inputs, same bytes.
  InsertedImage Again;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", A }, { "b.ffs", B } }, &Again, &Error)) << Error;
  EXPECT_EQ (Again.Image, Made.Image);
}

INSTANTIATE_TEST_SUITE_P (ErasePolarity, InsertIntoImage, ::testing::Bool ());

// Bad input of every kind: one line naming the fault, and no image.
TEST (InsertIntoImage, BadInputIsRefusedWithOneLine)
{
  const Bytes A     = DriverFfs (kGuidA, 0x40);
  auto        WithA = [&A] (const std::function<void (Bytes &)> &Touch) {
    return [&A, Touch] (std::vector<InputFile> &Files) {
      Files = { { "a.ffs", A } };
      Touch (Files[0].Data);
    };
  };
  struct InsertCase {
    const char                                    *What;
    std::function<void (ImagePlan &)>              Plan;
    std::function<void (Bytes &)>                  TouchImage;
    std::function<void (std::vector<InputFile> &)> Inputs;
    const char                                    *Expected;
  };
  // One case a row or two; clang-format would break each lambda up.
  // clang-format off
  const InsertCase Cases[] = {
    { "no volume at all", nullptr, [](Bytes &I) { std::fill (I.begin (), I.end (), 0x5A); }, nullptr,
      "no firmware volume" },
    { "flash volume header checksum", nullptr, [](Bytes &I) { I[50] ^= 1; }, nullptr,
      "the volume at 0x0 of the image: the header checksum does not hold" },
    { "volume-image file header checksum", nullptr, [](Bytes &I) { I[kImageFile + 16] ^= 1; }, nullptr,
      "at 0x48 of the volume at 0x0 of the image: the header checksum does not hold" },
    { "flash volume free space not erased", nullptr, [](Bytes &I) { I[0xFFFF] = 0x00; }, nullptr,
      "byte 0xFFFF of its free space" },
    { "DXE volume header checksum", [](ImagePlan &S) { S.TouchDxeVolume = [](Bytes &D) { D[50] ^= 1; }; }, nullptr,
      nullptr, "of the volume image in file 11111111-2222-3333-4444-555555555503" },
    { "DXE core header checksum", [](ImagePlan &S) { S.TouchDxeVolume = [](Bytes &D) { D[kVolumeHeader + 16] ^= 1; }; },
      nullptr, nullptr, "file 11111111-2222-3333-4444-555555555501 at 0x48 of the volume at 0x24 of the volume image" },
    { "DXE core file checksum not the fixed value",
      [](ImagePlan &S) { S.TouchDxeVolume = [](Bytes &D) { D[kVolumeHeader + 17] = 0x55; }; },
      nullptr, nullptr, "the data checksum does not hold" },
    { "neither a DXE core nor a driver", [](ImagePlan &S) { S.DxeCore = false; S.Driver = false; }, nullptr, nullptr,
      "image layout not understood: no volume holds the DXE core or DXE drivers (looked for at the top level, in "
      "volume-image sections and in LZMA sections); found at 0x0 of the image (1 files); at 0x24 of the LZMA data in "
      "file 11111111-2222-3333-4444-555555555503 (1 files); at 0x10000 of the image (1 files)" },
    { "a file after the volume-image file", [](ImagePlan &S) { S.FileAfterImage = true; }, nullptr, nullptr,
      "image layout not understood: files follow file 11111111-2222-3333-4444-555555555503" },
    { "LZMA stream cut short", [](ImagePlan &S) { S.TouchLzma = [](Bytes &L) { L.resize (L.size () / 2); }; }, nullptr,
      nullptr, "LZMA data does not decode" },
    // liblzma would allocate the stated dictionary before reading any data.
    { "LZMA dictionary of 3.75 GiB", [](ImagePlan &S) { S.TouchLzma = [](Bytes &L) { L[4] = 0xF0; }; }, nullptr,
      nullptr, "LZMA dictionary size 4027580416 is beyond the 64 MiB this tool takes" },
    { "GUID already in the DXE volume", nullptr, nullptr,
      [](std::vector<InputFile> &F) { F = { { "d.ffs", DriverFfs (kDriverGuid, 8) } }; },
      "d.ffs: file 11111111-2222-3333-4444-555555555502 is already in the DXE volume" },
    { "GUID twice among the inputs", nullptr, nullptr,
      [&A](std::vector<InputFile> &F) { F = { { "a.ffs", A }, { "b.ffs", DriverFfs (kGuidB, 8) }, { "c.ffs", A } }; },
      "c.ffs: file AAAAAAAA-0001-0002-0304-05060708090A is also given by a.ffs" },
    { "DXE volume full", nullptr, nullptr,
      [](std::vector<InputFile> &F) { F = { { "big.ffs", DriverFfs (kGuidA, 0x4000) } }; },
      "too little free space in the DXE volume" },
    { "flash volume full after compression",
      [](ImagePlan &S) { S.DxeLength = 0x20000; S.FlashLength = 0x3000; }, nullptr,
      [](std::vector<InputFile> &F) { F = { { "noise.ffs", DriverFfs (kGuidA, 0x10000) } }; },
      "too little free space in the volume at 0x0 of the image: the recompressed volume image file needs" },
    { "ffs shorter than a header", nullptr, nullptr,
      [](std::vector<InputFile> &F) { F = { { "a.ffs", Bytes (10, 0) } }; }, "a.ffs: not a firmware file: 10 bytes" },
    { "ffs cut short", nullptr, nullptr, WithA ([](Bytes &F) { F.pop_back (); }), "runs past its end" },
    { "ffs with trailing bytes", nullptr, nullptr, WithA ([](Bytes &F) { F.push_back (0xFF); }),
      "a.ffs: the file header states 0x" },
    { "ffs size smaller than its header", nullptr, nullptr, WithA ([](Bytes &F) { F[20] = 0x10; F[21] = F[22] = 0; }),
      "is smaller than its header" },
    { "ffs header checksum", nullptr, nullptr, WithA ([](Bytes &F) { F[16] ^= 1; }),
      "a.ffs: the file header checksum does not hold" },
    { "ffs file checksum", nullptr, nullptr, WithA ([](Bytes &F) { F[17] = 0; }),
      "a.ffs: the file data checksum does not hold" },
    { "ffs with padding after its last section", nullptr, nullptr,
      [](std::vector<InputFile> &F) { F = { { "p.ffs", PaddedDriverFfs (kGuidA) } }; },
      "p.ffs: 1 bytes of padding follow the last section" },
    { "ffs section larger than its file", nullptr, nullptr,
      WithA ([](Bytes &F) { F[24 + 2] = 0x10; Reseal (F, 0, F.size ()); }),
      "a.ffs: the firmware file: the section at 0x18 has size" },
    // Each guard below keeps the reader or writer inside its buffer or the
    // image readable by the firmware.
    { "a volume whose length runs past the image's end", nullptr, [](Bytes &I) { I.erase (I.end () - 0x100, I.end ()); },
      nullptr, "the volume at 0x10000 of the image: its length 0x1000 runs past the end of the image" },
    { "a GUID-defined section whose data offset lies beyond it", nullptr,
      [](Bytes &I) { I[kGuidedSection + 20] = 0xFF; I[kGuidedSection + 21] = 0xFF; }, nullptr,
      "LZMA section at 0x18: data offset 0xFFFF is not valid" },
    { "a block map that covers less than the volume", nullptr,
      [](Bytes &I) { I[56] = 15; ResealVolumeHeader (I, 0); }, nullptr,
      "the volume at 0x0 of the image: its block map covers 0xF000 bytes of 0x10000" },
    { "a file whose state has HEADER_INVALID set",
      [](ImagePlan &S) { S.TouchDxeVolume = [](Bytes &D) { D[kDriverInDxe + 23] ^= EFI_FILE_HEADER_INVALID; }; },
      nullptr, nullptr, "file 11111111-2222-3333-4444-555555555502 at 0x168 of the volume at 0x24" },
    { "a file whose size runs past its volume's end",
      [](ImagePlan &S) {
        S.TouchDxeVolume = [](Bytes &D) {
                             const size_t  Size = Size24 (&D[kDriverInDxe + 20]);
                             FirmwareImage::Write24 (&D[kDriverInDxe + 20], 0x4000 - kDriverInDxe + 8);
                             Reseal (D, kDriverInDxe, Size);
                           };
      }, nullptr, nullptr, "the file at 0x168 of the volume at 0x24 of the volume image" },
    { "a section smaller than its own header", nullptr, nullptr,
      WithA ([](Bytes &F) { F[24] = 2; F[25] = F[26] = 0; Reseal (F, 0, F.size ()); }),
      "a.ffs: the firmware file: the section at 0x18 has size 0x2, which does not fit" },
    { "a driver file with one flipped image byte", nullptr, nullptr, WithA ([](Bytes &F) { F[40] ^= 0x01; }),
      "a.ffs: the file data checksum does not hold" },
    { "a section after the LZMA section of the volume image", [](ImagePlan &S) { S.SectionAfterLzma = true; },
      nullptr, nullptr, "image layout not understood: file 11111111-2222-3333-4444-555555555503 at 0x48 of the volume "
                        "at 0x0 of the image holds sections after its LZMA section" },
    { "two DXE volumes", [](ImagePlan &S) { S.SecondDxeVolume = true; }, nullptr, nullptr,
      "more than one volume that can take DXE drivers: at 0x24 of the LZMA data in file "
      "11111111-2222-3333-4444-555555555503, at 0x4028 of the LZMA data in file 11111111-2222-3333-4444-555555555503; "
      "choose one with --volume GUID or --volume OFFSET" },
    { "a pad file as input", nullptr, nullptr,
      [](std::vector<InputFile> &F) { F = { { "pad.ffs", FileOf (kGuidA, EFI_FV_FILETYPE_FFS_PAD, EFI_SECTION_RAW, Bytes (8)) } }; },
      "pad.ffs: a pad file carries nothing to add" },
    { "an input asking for alignment through FFS_ATTRIB_DATA_ALIGNMENT_2", nullptr, nullptr,
      WithA ([](Bytes &F) { F[19] |= FFS_ATTRIB_DATA_ALIGNMENT_2; Reseal (F, 0, F.size ()); }),
      "a.ffs: the file asks for data alignment beyond 8 bytes" },
    { "an input asking for 16-byte alignment", nullptr, nullptr,
      WithA ([](Bytes &F) { F[19] |= 0x08; Reseal (F, 0, F.size ()); }),
      "a.ffs: the file asks for data alignment beyond 8 bytes" },
  };
  // clang-format on

  for (const InsertCase &Case : Cases) {
    SCOPED_TRACE (Case.What);
    ImagePlan Plan;
    if (Case.Plan) {
      Case.Plan (Plan);
    }

    ImageFixture Fixture = BuildImage (Plan);
    if (Case.TouchImage) {
      Case.TouchImage (Fixture.Image);
    }

    std::vector<InputFile> Inputs { { "a.ffs", A } };
    if (Case.Inputs) {
      Case.Inputs (Inputs);
    }

    InsertedImage Made;
    std::string   Error;
    EXPECT_FALSE (InsertFiles (Fixture.Image, Inputs, &Made, &Error));
    EXPECT_NE (Error.find (Case.Expected), std::string::npos) << Error;
    EXPECT_EQ (Error.find ('\n'), std::string::npos) << Error;
    EXPECT_TRUE (Made.Image.empty ());
  }
}

// What a measuring firmware logs for the DXE volume: the SHA-256 of the
// volume's bytes as decompressed (not of the compressed section), its
// length, and the base the caller names; adding a file changes it.
TEST (DxeVolumeDigest, IsTheDecompressedVolumes)
{
  Bytes     Volume;
  ImagePlan Plan;
  Plan.TouchDxeVolume        = [&Volume] (Bytes &Dxe) { Volume = Dxe; };
  const ImageFixture Fixture = BuildImage (Plan);
  FirmwareBlob       Blob {};
  std::string        Error;
  ASSERT_TRUE (DxeVolumeBlob (Fixture.Image, 0x900000, &Blob, &Error)) << Error;
  Sha256Digest Expected;
  SHA256 (Volume.data (), Volume.size (), Expected.data ());
  EXPECT_EQ (Blob.Digest, Expected);
  EXPECT_EQ (Blob.Length, Volume.size ());
  EXPECT_EQ (Blob.Base, 0x900000u);

  // The other banks' digests are their hashes of the same bytes, in the
  // order asked.
  FirmwareBlobDigests Banks {};
  ASSERT_TRUE (DxeVolumeDigests (Fixture.Image, 0x900000,
                                 { DigestBank::Sha512, DigestBank::Sha1, DigestBank::Sha384, DigestBank::Sha256 },
                                 &Banks, &Error))
    << Error;
  BankDigest Sha512Of (64), Sha1Of (20), Sha384Of (48);
  SHA512 (Volume.data (), Volume.size (), Sha512Of.data ());
  SHA1 (Volume.data (), Volume.size (), Sha1Of.data ());
  SHA384 (Volume.data (), Volume.size (), Sha384Of.data ());
  EXPECT_EQ (Banks.Digests,
             (std::vector<BankDigest> { Sha512Of, Sha1Of, Sha384Of, BankDigest (Expected.begin (), Expected.end ()) }));
  EXPECT_EQ (Banks.Length, Volume.size ());

  InsertedImage Made;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", DriverFfs (kGuidA, 0x40) } }, &Made, &Error)) << Error;
  FirmwareBlob After {};
  ASSERT_TRUE (DxeVolumeBlob (Made.Image, 0x900000, &After, &Error)) << Error;
  EXPECT_NE (After.Digest, Blob.Digest);
  EXPECT_EQ (After.Length, Blob.Length);

  // An image FvInsert cannot read gives no digest, only the reason.
  Bytes Broken = Fixture.Image;
  Broken[0x30] ^= 0xFF;
  FirmwareBlob None {};
  EXPECT_FALSE (DxeVolumeBlob (Broken, 0x900000, &None, &Error));
  EXPECT_FALSE (Error.empty ());
}

// The DXE volume's free space, to the byte: a file that fills it exactly
// goes in; one 8 bytes larger is refused with what is free, not copied past
// the volume's end.
TEST (InsertIntoImage, FreeSpaceIsUsedToTheLastByteAndNoFurther)
{
  const ImageFixture Fixture = BuildImage ({});
  const size_t       Free    = 0x4000 - Fixture.DxeFree;
  InsertedImage      Made;
  std::string        Error;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "fill.ffs", RawFfs (kGuidA, Free) } }, &Made, &Error)) << Error;
  FreeSpace Left {};
  ASSERT_TRUE (MeasureFreeSpace (Made.Image, &Left, &Error)) << Error;
  EXPECT_EQ (Left.DxeVolume, 0u);

  InsertedImage Refused;
  EXPECT_FALSE (InsertFiles (Fixture.Image, { { "over.ffs", RawFfs (kGuidA, Free + 8) } }, &Refused, &Error));
  EXPECT_EQ (Error, "too little free space in the DXE volume: the files need " + FirmwareImage::HexText (Free + 8) +
                      " bytes, " + FirmwareImage::HexText (Free) + " are free");
  EXPECT_TRUE (Refused.Image.empty ());
}

// The stream is rewritten with the section's own properties byte (lc, lp,
// pb) and its real size in the header, whether the header stated it or the
// "unknown" all-ones the LZMA format allows with an end marker. The byte is
// compared with the input image's: an encoder that mixed up lc and lp would
// make the fixture with the same mix-up, and on OVMF's 0x5D (lc 3, lp 0) the
// mix-up undoes itself on the second pass. 0x13 has lc 1 and lp 2.
TEST (InsertIntoImage, RecompressesWithTheSectionsPropertiesAndStatesTheRealSize)
{
  struct {
    UINT8 Properties;
    bool  UnknownSize;
  } const Cases[] = { { 0x5D, false }, { 0x5E, true }, { 0x2F, false }, { 0x00, true }, { 0x13, false } };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::Message () << "properties " << (int)Case.Properties
                                      << (Case.UnknownSize ? ", unknown size" : ""));
    ImagePlan Plan;
    Plan.Properties = Case.Properties;
    if (Case.UnknownSize) {
      Plan.TouchLzma = [] (Bytes &L) {
        std::fill (L.begin () + kLzmaUncompressedField, L.begin () + kLzmaHeaderSize, 0xFF);
      };
    }

    const ImageFixture Fixture = BuildImage (Plan);
    InsertedImage      Made;
    std::string        Error;
    ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", DriverFfs (kGuidA, 0x40) } }, &Made, &Error)) << Error;
    ASSERT_EQ (Fixture.Image[kLzmaStream], Case.Properties) << "the fixture's encoder";
    EXPECT_EQ (Made.Image[kLzmaStream], Fixture.Image[kLzmaStream]);
    UINT64 Stated;
    std::memcpy (&Stated, &Made.Image[kLzmaStream + kLzmaUncompressedField], sizeof (Stated));
    EXPECT_EQ (Stated, Made.Streams.front ().size ());
  }
}

// --replace: the file of the same name goes where the old one was, the files
// after it move with it, and the volume lists the name once.
TEST (InsertIntoImage, ReplaceTakesTheOldFileOutAndPutsTheNewOneInItsPlace)
{
  ImagePlan Plan;
  Plan.ExtraDxeFiles         = { DriverFfs (kGuidB, 0x30) };
  const ImageFixture Fixture = BuildImage (Plan);
  for (size_t ImageSize : { 0x10u, 0x77u, 0x400u }) {
    SCOPED_TRACE (ImageSize);
    const Bytes   New = DriverFfs (kDriverGuid, ImageSize);
    InsertedImage Made;
    std::string   Error;
    ASSERT_TRUE (InsertFiles (Fixture.Image, { { "new.ffs", New } }, &Made, &Error, { true })) << Error;
    EXPECT_EQ (Made.Replaced.size (), 1u);
    ImageLayout Layout;
    ASSERT_TRUE (ReadImage (Made.Image, &Layout, &Error)) << Error;
    std::vector<UINT32> Names;
    Names.reserve (Layout.TargetVolume ().Files.size ());
    for (const FileFound &File : Layout.TargetVolume ().Files) {
      Names.push_back (File.Name.Data1);
    }

    // The same order: the replaced driver where it was, the rest after it.
    EXPECT_EQ (Names, (std::vector<UINT32> { kDxeCoreGuid.Data1, kDriverGuid.Data1, kGuidB.Data1 }));
    const FileFound &Driver = Layout.TargetVolume ().Files[1];
    const UINT8     *Dxe    = Made.Streams.front ().data () + Layout.TargetVolume ().Offset;
    EXPECT_EQ (Driver.Offset, kDriverInDxe);
    const Bytes Expected = Stored (New, true);
    EXPECT_TRUE (std::equal (Expected.begin (), Expected.end (), Dxe + Driver.Offset));
    EXPECT_EQ (Layout.TargetVolume ().Files[2].Offset, AlignUp8 (kDriverInDxe + New.size ()));
    const Bytes B = Stored (DriverFfs (kGuidB, 0x30), true);
    EXPECT_TRUE (std::equal (B.begin (), B.end (), Dxe + Layout.TargetVolume ().Files[2].Offset));
  }

  // The check on what was written counts the name: twice is a fault.
  ImagePlan Twice;
  Twice.ExtraDxeFiles        = { DriverFfs (kDriverGuid, 0x10) };
  const ImageFixture Doubled = BuildImage (Twice);
  std::string        Error;
  InsertedImage      Expected;
  Expected.Streams = { Doubled.Stream };
  Expected.Added   = { kDriverGuid };
  EXPECT_FALSE (CheckInsertedImage (Doubled.Image, Expected, &Error));
  EXPECT_NE (Error.find ("lists file 11111111-2222-3333-4444-555555555502 2 times"), std::string::npos) << Error;

  // A file of a name the volume does not hold is no upgrade: appended, it
  // would run beside the driver it was meant to replace.
  InsertedImage Made;
  EXPECT_FALSE (InsertFiles (Fixture.Image,
                             { { "new.ffs", DriverFfs (kDriverGuid, 8) }, { "a.ffs", DriverFfs (kGuidA, 8) } }, &Made,
                             &Error, { true }));
  EXPECT_EQ (Error, "a.ffs: no file named AAAAAAAA-0001-0002-0304-05060708090A in the DXE volume to replace (without "
                    "--replace it is added)");
  EXPECT_TRUE (Made.Image.empty ());

  // Without --replace the name is refused as before.
  EXPECT_FALSE (InsertFiles (Fixture.Image, { { "new.ffs", DriverFfs (kDriverGuid, 8) } }, &Made, &Error));
  EXPECT_NE (Error.find ("is already in the DXE volume (--replace puts the new one in its place)"), std::string::npos)
    << Error;
}

TEST (InsertIntoImage, ReplaceRefusesWhatItCannotMoveOrFit)
{
  Bytes Aligned = DriverFfs (kGuidB, 0x30);
  Aligned[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)] |= 0x08;  // 16-byte data alignment
  Reseal (Aligned, 0, Aligned.size ());
  struct {
    const char *What;
    Bytes       After;  // a file after the driver
    size_t      ImageSize;
    const char *Expected;
  } const Cases[] = {
    { "a later file asks for alignment", Aligned, 0x80,
      "new.ffs: file BBBBBBBB-0001-0002-0304-05060708090A after 11111111-2222-3333-4444-555555555502 asks for an "
      "alignment or a fixed place" },
    { "the volume cannot take the growth", DriverFfs (kGuidB, 0x30), 0x4000,
      "too little free space in the DXE volume: new.ffs needs" },
    { "the name is in the volume twice", DriverFfs (kDriverGuid, 0x30), 0x80,
      "new.ffs: file 11111111-2222-3333-4444-555555555502 is in the DXE volume 2 times" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    ImagePlan Plan;
    Plan.ExtraDxeFiles         = { Case.After };
    const ImageFixture Fixture = BuildImage (Plan);
    InsertedImage      Made;
    std::string        Error;
    EXPECT_FALSE (
      InsertFiles (Fixture.Image, { { "new.ffs", DriverFfs (kDriverGuid, Case.ImageSize) } }, &Made, &Error, { true }));
    EXPECT_NE (Error.find (Case.Expected), std::string::npos) << Error;
    EXPECT_TRUE (Made.Image.empty ());
  }
}

// A replacement that grows the file moves the files after it: the space
// check must count them, or they are written past the volume's end. Every
// size from 0x10 to 0x8000 after a 0x30 file either fits, with the later
// file intact inside the volume, or is refused; bytes after the volume (a
// guard here, the next section in a real stream) never change.
TEST (InsertIntoImage, ReplaceNeverWritesPastTheVolume)
{
  ImagePlan Plan;
  Plan.ExtraDxeFiles         = { DriverFfs (kGuidB, 0x30) };
  const ImageFixture Fixture = BuildImage (Plan);
  const Bytes        After   = Stored (Plan.ExtraDxeFiles[0], true);
  Bytes              Stream  = Fixture.Stream;
  Stream.resize (Stream.size () + 0x100, 0xA5);
  VolumeFound Volume;
  std::string Error;
  ASSERT_TRUE (FirmwareImage::ReadVolume (Stream.data (), kDxeInStream + Plan.DxeLength, kDxeInStream, "the stream",
                                          &Volume, &Error))
    << Error;
  ASSERT_EQ (Volume.Files.size (), 3u);
  size_t Fitted = 0, Refused = 0;
  for (size_t ImageSize = 0x10; ImageSize <= 0x8000; ImageSize += 0x10) {
    SCOPED_TRACE (testing::Message () << "image of " << ImageSize << " bytes");
    const InputFile New { "new.ffs", DriverFfs (kDriverGuid, ImageSize) };
    Bytes           Work = Stream;
    const bool      Fits = AlignUp8 (kDriverInDxe + New.Data.size ()) + After.size () <= Plan.DxeLength;
    ASSERT_EQ (ReplaceFile (Work, Volume, Volume.Files[1], New, &Error), Fits) << Error;
    ASSERT_TRUE (std::equal (Stream.end () - 0x100, Stream.end (), Work.end () - 0x100)) << "written past the volume";
    if (!Fits) {
      EXPECT_NE (Error.find ("too little free space in the DXE volume: new.ffs needs"), std::string::npos) << Error;
      Refused++;
      continue;
    }

    VolumeFound Reread;
    ASSERT_TRUE (FirmwareImage::ReadVolume (Work.data (), kDxeInStream + Plan.DxeLength, kDxeInStream, "the stream",
                                            &Reread, &Error))
      << Error;
    ASSERT_EQ (Reread.Files.size (), 3u);
    EXPECT_TRUE (
      std::equal (After.begin (), After.end (), Work.begin () + (ptrdiff_t)(kDxeInStream + Reread.Files[2].Offset)));
    Fitted++;
  }

  EXPECT_GT (Fitted, 0u);
  EXPECT_GT (Refused, 0u);
}

// The read-back check compares what the new image decodes to, byte for
// byte: a stream of the right size with other bytes (here in the raw pad
// section before the DXE volume, where the image still reads) fails it.
TEST (InsertIntoImage, CheckRefusesAStreamWithOtherBytesOfTheRightSize)
{
  const ImageFixture Fixture = BuildImage ({});
  InsertedImage      Made;
  std::string        Error;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", DriverFfs (kGuidA, 0x40) } }, &Made, &Error)) << Error;
  ASSERT_TRUE (CheckInsertedImage (Made.Image, Made, &Error)) << Error;

  InsertedImage Other = Made;
  Other.Streams.front ()[sizeof (EFI_COMMON_SECTION_HEADER) + 3] ^= 0x01;
  EXPECT_FALSE (CheckInsertedImage (Made.Image, Other, &Error));
  EXPECT_EQ (Error, "the image written does not decompress to the DXE volume made");
}

// The pieces of the layouts below: the fixture's DXE volume (DXE core and a
// driver) and its SEC volume.
struct LayoutPieces {
  Bytes Dxe;
  Bytes Sec;
  Bytes Standard;  // the fixture's own image: flash volume, LZMA, DXE volume
};

LayoutPieces
Pieces ()
{
  LayoutPieces Made;
  ImagePlan    Plan;
  Plan.TouchDxeVolume = [&Made] (Bytes &Dxe) { Made.Dxe = Dxe; };
  Made.Standard       = BuildImage (Plan).Image;
  Made.Sec            = Bytes (Made.Standard.begin () + 0x10000, Made.Standard.end ());
  return Made;
}

Bytes
Must (bool Done, const Bytes &Value, const std::string &Error)
{
  EXPECT_TRUE (Done) << Error;
  return Value;
}

Bytes
FlashWith (const std::vector<Bytes> &Files, bool Ffs3 = false)
{
  Bytes       Volume;
  std::string Error;
  return Must (LayoutImages::Volume (Files, 0x10000, Ffs3, &Volume, &Error), Volume, Error);
}

Bytes
ImageFileOf (const EFI_GUID &Name, const std::vector<Bytes> &Volumes, bool Compressed, bool Large = false)
{
  Bytes       Sections, File;
  std::string Error;
  EXPECT_TRUE (LayoutImages::VolumeSections (Volumes, &Sections, &Error)) << Error;
  if (Compressed) {
    EXPECT_TRUE (LayoutImages::LzmaSection (Bytes (Sections), &Sections, &Error)) << Error;
  }

  return Must (LayoutImages::VolumeImageFile (Name, Sections, Large, &File, &Error), File, Error);
}

// A volume-image file whose data checksum covers the volume it holds: a
// change to the volume must reseal it.
Bytes
ChecksummedImageFileOf (const EFI_GUID &Name, const Bytes &Volume)
{
  Bytes       Sections, File;
  std::string Error;
  EXPECT_TRUE (LayoutImages::VolumeSections ({ Volume }, &Sections, &Error)) << Error;
  EXPECT_TRUE (FirmwareImage::BuildFile (Name, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Sections, &File, &Error,
                                         FFS_ATTRIB_CHECKSUM))
    << Error;
  return File;
}

Bytes
Joined (const std::vector<Bytes> &Parts)
{
  Bytes All;
  for (const Bytes &Part : Parts) {
    All.insert (All.end (), Part.begin (), Part.end ());
  }

  return All;
}

// Each layout a board may use, around the same DXE volume: the driver lands
// at the end of that volume wherever it sits, with as many LZMA sections
// rewritten as the way to it holds, and nothing outside the BIOS region of a
// flash descriptor changes.
TEST (ImageLayouts, EachLayoutTakesTheDriverIntoTheDxeVolume)
{
  const LayoutPieces P    = Pieces ();
  Bytes              Dxe3 = P.Dxe;
  LayoutImages::MakeFfs3 (Dxe3, 0);
  const EFI_GUID kOuterGuid = kImageFileGuid, kInnerGuid = kSecFileGuid;
  // Another region the descriptor names: what looks like a volume signature
  // there is not one (the search stays inside the BIOS region).
  Bytes Other (0x2000, 0x5A);
  std::memcpy (&Other[0x28], "_FVH", 4);
  struct {
    const char *What;
    Bytes       Image;
    size_t      Compressions;
    std::string Label;
    size_t      Offset;
    size_t      KeptBefore;  // bytes from the start that must not change
  } const Cases[] = {
    { "a top-level volume", Joined ({ P.Dxe, P.Sec }), 0, "the image", 0, 0 },
    { "a volume-image section without compression",
      Joined ({ FlashWith ({ ImageFileOf (kOuterGuid, { P.Dxe }, false) }), P.Sec }), 0, "the image",
      kVolumeHeader + sizeof (EFI_FFS_FILE_HEADER) + sizeof (EFI_COMMON_SECTION_HEADER), 0 },
    { "a volume-image file with a data checksum, without compression",
      Joined ({ FlashWith ({ ChecksummedImageFileOf (kOuterGuid, P.Dxe) }), P.Sec }), 0, "the image",
      kVolumeHeader + sizeof (EFI_FFS_FILE_HEADER) + sizeof (EFI_COMMON_SECTION_HEADER), 0 },
    { "LZMA inside LZMA, a volume between",
      Joined (
        { FlashWith ({ ImageFileOf (kOuterGuid, { FlashWith ({ ImageFileOf (kInnerGuid, { P.Dxe }, true) }) }, true) }),
          P.Sec }),
      2, "the LZMA data in file 11111111-2222-3333-4444-555555555504", sizeof (EFI_COMMON_SECTION_HEADER), 0 },
    { "behind a flash descriptor", LayoutImages::BehindDescriptor (P.Standard, Other), 1,
      "the LZMA data in file 11111111-2222-3333-4444-555555555503", kDxeInStream,
      LayoutImages::kDescriptorRegion + Other.size () },
    { "FFS3 volumes, the volume-image file in the large form",
      Joined ({ FlashWith ({ ImageFileOf (kOuterGuid, { Dxe3 }, true, true) }, true), P.Sec }), 1,
      "the LZMA data in file 11111111-2222-3333-4444-555555555503", sizeof (EFI_COMMON_SECTION_HEADER), 0 },
  };
  const Bytes A = DriverFfs (kGuidA, 0x123);
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    ImageLayout Before;
    std::string Error;
    ASSERT_TRUE (ReadImage (Case.Image, &Before, &Error)) << Error;
    InsertedImage Made;
    ASSERT_TRUE (InsertFiles (Case.Image, { { "a.ffs", A } }, &Made, &Error)) << Error;
    ASSERT_EQ (Made.Image.size (), Case.Image.size ());
    EXPECT_TRUE (
      std::equal (Case.Image.begin (), Case.Image.begin () + (ptrdiff_t)Case.KeptBefore, Made.Image.begin ()));

    const ImageLayout &After  = Made.Layout;
    const VolumeFound &Target = After.TargetVolume ();
    EXPECT_EQ (After.BuffersOnPath ().size (), Case.Compressions);
    EXPECT_EQ (After.TargetNode ().Label, Case.Label);
    EXPECT_EQ (Target.Offset, Case.Offset);
    ASSERT_EQ (Target.Files.size (), Before.TargetVolume ().Files.size () + 1);
    EXPECT_EQ (Target.Files.back ().Offset, Before.TargetVolume ().FreeOffset);
    const Bytes Expected = Stored (A, true);
    EXPECT_TRUE (
      std::equal (Expected.begin (), Expected.end (),
                  After.TargetBuffer (Made.Image).begin () + (ptrdiff_t)(Target.Offset + Target.Files.back ().Offset)));

    // Listed as the firmware would find it, the descriptor's BIOS region first.
    std::vector<std::string> Lines;
    ASSERT_TRUE (ListImage (Made.Image, &Lines, &Error)) << Error;
    EXPECT_EQ (Lines.front ().rfind ("flash descriptor: BIOS region at 0x3000", 0) == 0, Case.KeptBefore != 0)
      << Lines.front ();
    EXPECT_EQ (std::count_if (Lines.begin (), Lines.end (),
                              [] (const std::string &Line) {
                                return Line.find ("AAAAAAAA-0001-0002-0304-05060708090A DRIVER") != std::string::npos;
                              }),
               1);
  }

  // A large-file .ffs goes into an FFS3 volume only.
  const Bytes   Large = LayoutImages::LargeFile (A);
  InsertedImage Made;
  std::string   Error;
  EXPECT_TRUE (InsertFiles (Cases[5].Image, { { "large.ffs", Large } }, &Made, &Error)) << Error;
  EXPECT_FALSE (InsertFiles (Cases[0].Image, { { "large.ffs", Large } }, &Made, &Error));
  EXPECT_NE (Error.find ("large.ffs: the firmware file has the large-file form, which an FFS2 volume cannot hold"),
             std::string::npos)
    << Error;
}

// More than one volume that could take the driver: refused with the list,
// and --volume chooses by offset or by the GUID of the file holding it.
TEST (ImageLayouts, VolumeChoosesAmongCandidates)
{
  const LayoutPieces P      = Pieces ();
  const Bytes        TwoTop = Joined ({ P.Dxe, P.Dxe, P.Sec });
  const Bytes        TwoHeld =
    Joined ({ FlashWith ({ ImageFileOf (kGuidA, { P.Dxe }, false), ImageFileOf (kGuidB, { P.Dxe }, false) }), P.Sec });
  std::string   Error;
  InsertedImage Made;
  EXPECT_FALSE (InsertFiles (TwoTop, { { "a.ffs", DriverFfs (kGuidA, 0x20) } }, &Made, &Error));
  EXPECT_EQ (Error, "more than one volume that can take DXE drivers: at 0x0 of the image, at 0x4000 of the image; "
                    "choose one with --volume GUID or --volume OFFSET");

  struct {
    const Bytes &Image;
    const char  *Choice;
    size_t       Offset;  // of the volume that must take the file
  } const Cases[] = {
    { TwoTop, "0x4000", 0x4000 },
    { TwoTop, "0", 0 },
    { TwoHeld, "BBBBBBBB-0001-0002-0304-05060708090A", 0 },
    { TwoHeld, "aaaaaaaa-0001-0002-0304-05060708090a", 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Choice);
    InsertOptions Options;
    ASSERT_TRUE (ParseVolumeChoice (Case.Choice, &Options.Volume, &Error)) << Error;
    ASSERT_TRUE (InsertFiles (Case.Image, { { "a.ffs", DriverFfs (kGuidA, 0x20) } }, &Made, &Error, Options)) << Error;
    const VolumeNode &Target = Made.Layout.TargetNode ();
    EXPECT_EQ (Target.Volume.Files.back ().Name.Data1, kGuidA.Data1);
    if (Options.Volume.Way == VolumeChoice::By::Offset) {
      EXPECT_EQ (Target.Volume.Offset, Case.Offset);
    } else {
      EXPECT_EQ (FirmwareImage::FormatGuid (Made.Layout.Volumes[Target.Holder].Volume.Files[Target.File].Name),
                 FirmwareImage::FormatGuid (Options.Volume.Guid));
    }

    // The other candidate is as it was.
    ImageLayout Before, After;
    ASSERT_TRUE (MapImage (Case.Image, &Before, &Error));
    ASSERT_TRUE (MapImage (Made.Image, &After, &Error));
    size_t Grown = 0;
    for (size_t Index = 0; Index < Before.Volumes.size (); Index++) {
      Grown += After.Volumes[Index].Volume.Files.size () - Before.Volumes[Index].Volume.Files.size ();
    }

    EXPECT_EQ (Grown, 1u);
  }

  // The command: --list says which volume it would add to only once chosen;
  // a --volume that is neither GUID nor offset is bad usage.
  char Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::string Path = std::string (Template) + "/two.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Path, TwoTop, &Error)) << Error;
  std::string Output, Message;
  EXPECT_EQ (RunFvInsert ({ "--list", Path }, &Output, &Message), 1);
  EXPECT_NE (Message.find ("nothing can be added: more than one volume that can take DXE drivers"), std::string::npos)
    << Message;
  EXPECT_EQ (RunFvInsert ({ "--list", Path, "--volume", "0x4000" }, &Output, &Message), 0) << Message;
  EXPECT_NE (Output.find ("FvInsert: " + Path + ": free "), std::string::npos) << Output;
  EXPECT_EQ (RunFvInsert ({ "--in", Path, "--out", Path + ".new", "--volume", "zz", Path }, &Output, &Message), 2);
  EXPECT_NE (Message.find ("--volume zz: neither a GUID"), std::string::npos) << Message;
  std::filesystem::remove_all (Template);

  // A choice that names nothing says what there is.
  InsertOptions Options;
  ASSERT_TRUE (ParseVolumeChoice ("0x100", &Options.Volume, &Error));
  EXPECT_FALSE (InsertFiles (TwoTop, { { "a.ffs", DriverFfs (kGuidA, 0x20) } }, &Made, &Error, Options));
  EXPECT_EQ (Error, "no volume at 0x100 in the image; found at 0x0 of the image (2 files); at 0x4000 of the image "
                    "(2 files); at 0x8000 of the image (1 files)");
  for (const char *Bad : { "0x", "12AB", "0x1G", "-1", "007", "AAAAAAAA-0001-0002-0304" }) {
    SCOPED_TRACE (Bad);
    EXPECT_FALSE (ParseVolumeChoice (Bad, &Options.Volume, &Error));
    EXPECT_EQ (Error, "--volume " + std::string (Bad) +
                        ": neither a GUID (8-4-4-4-12 hex digits) nor an offset (0x hex or decimal)");
  }
}

// A PE header just deep enough to name its machine.
Bytes
PeOf (UINT16 Machine)
{
  Bytes Image (0x100, 0);
  Image[0] = 'M', Image[1] = 'Z', Image[0x3C] = 0x40;
  Image[0x40] = 'P', Image[0x41] = 'E';
  std::memcpy (&Image[0x44], &Machine, sizeof (Machine));
  return Image;
}

Bytes
DriverFor (UINT16 Machine)
{
  Bytes       File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::BuildDriverFile (
    PeOf (Machine), { kGuidA, u"Quorlane", FirmwareImage::DependencyKind::True, {} }, &File, &Error))
    << Error;
  return File;
}

// A driver the image's DXE core cannot load never goes in; EFI byte code
// runs everywhere.
TEST (ImageLayouts, TheDriverMustBeForTheDxeCoresMachine)
{
  ImagePlan Plan;
  Plan.CoreImage             = PeOf (0xAA64);
  const ImageFixture Fixture = BuildImage (Plan);
  const struct {
    UINT16      Machine;
    const char *Refusal;  // nullptr: taken
  } Cases[] = {
    { 0x8664, "q.ffs: Quorlane is x86-64; this image's DXE core is AArch64" },
    { 0x014C, "q.ffs: Quorlane is IA32; this image's DXE core is AArch64" },
    { 0x01C2, "q.ffs: Quorlane is Arm; this image's DXE core is AArch64" },
    { 0xAA64, nullptr },
    { 0x0EBC, nullptr },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Machine);
    InsertedImage Made;
    std::string   Error;
    const bool    Taken = InsertFiles (Fixture.Image, { { "q.ffs", DriverFor (Case.Machine) } }, &Made, &Error);
    EXPECT_EQ (Taken, Case.Refusal == nullptr) << Error;
    if (Case.Refusal != nullptr) {
      EXPECT_EQ (Error, Case.Refusal);
    }
  }
}

// --list: every volume and file, nested ones under their file, with the
// names and version a file carries.
TEST (ListImage, EveryVolumeAndFileWithNamesAndVersions)
{
  const ImageFixture        Fixture = BuildImage ({});
  FirmwareImage::DriverFile Driver { kGuidA, u"Quorlane", FirmwareImage::DependencyKind::True, {}, u"1.2.3", 7 };
  Bytes                     File;
  std::string               Error;
  ASSERT_TRUE (FirmwareImage::BuildDriverFile (Bytes (0x20, 0x11), Driver, &File, &Error)) << Error;
  InsertedImage Made;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "q.ffs", File } }, &Made, &Error)) << Error;

  std::vector<std::string> Lines;
  ASSERT_TRUE (ListImage (Made.Image, &Lines, &Error)) << Error;
  const std::string              ImageFile     = "11111111-2222-3333-4444-555555555503";
  const size_t                   ImageFileSize = Size24 (&Made.Image[kImageFile + 20]);
  const std::vector<std::string> Expected      = {
    "volume at 0x0 of the image: 65536 bytes, 1 file, " +
      std::to_string (0x10000 - AlignUp8 (kImageFile + ImageFileSize)) + " bytes free",
    "  " + ImageFile + " FIRMWARE_VOLUME_IMAGE " + std::to_string (ImageFileSize) + " bytes",
    "      volume at 0x24 of the LZMA data in file " + ImageFile + ": 16384 bytes, 3 files, " +
      std::to_string (0x4000 - AlignUp8 (Fixture.DxeFree + File.size ())) + " bytes free",
    "        11111111-2222-3333-4444-555555555501 DXE_CORE 285 bytes",
    "        11111111-2222-3333-4444-555555555502 DRIVER " + std::to_string (DriverFfs (kDriverGuid, 0x77).size ()) +
      " bytes \"T\", depends on TRUE",
    "        AAAAAAAA-0001-0002-0304-05060708090A DRIVER " + std::to_string (File.size ()) +
      " bytes \"Quorlane\" version \"1.2.3\" build 7, depends on TRUE",
    "volume at 0x10000 of the image: 4096 bytes, 1 file, " +
      std::to_string (0x1000 - AlignUp8 (kVolumeHeader + 0x50 + 28)) + " bytes free",
    "  11111111-2222-3333-4444-555555555504 SECURITY_CORE 108 bytes",
  };
  EXPECT_EQ (Lines, Expected);

  // A volume image that does not decode is refused, not listed in part.
  Bytes Cut = Made.Image;
  std::fill (Cut.begin () + kLzmaStream + kLzmaHeaderSize, Cut.begin () + kLzmaStream + 64, 0x00);
  std::vector<std::string> None;
  EXPECT_FALSE (ListImage (Cut, &None, &Error));
  EXPECT_TRUE (None.empty ());
}

// The command: --out appears only once the new image has been read back; a
// refusal leaves an older --out as it was, and no temporary file behind.
TEST (FvInsertCommand, WritesOnlyAFinishedImage)
{
  char Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           In = Dir / "in.fd", Out = Dir / "out.fd", Ffs = Dir / "a.ffs";
  const ImageFixture          Fixture = BuildImage ({});
  const Bytes                 A       = DriverFfs (kGuidA, 0x40);
  std::string                 Message, Output;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (In, Fixture.Image, &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Ffs, A, &Message));
  auto Names = [&Dir] () {
    std::vector<std::string> List;
    for (const auto &Entry : std::filesystem::directory_iterator (Dir)) {
      List.push_back (Entry.path ().filename ());
    }

    std::sort (List.begin (), List.end ());
    return List;
  };

  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Out, Ffs }, &Output, &Message), 0) << Message;
  const std::string Report = Output;
  InsertedImage     Made;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { Ffs, A } }, &Made, &Message)) << Message;
  // Success says what the new image has left free, then the new DXE
  // volume's digest, as Measure gives it for the image written.
  FreeSpace Free {};
  ASSERT_TRUE (MeasureFreeSpace (Made.Image, &Free, &Message)) << Message;
  FirmwareBlob Blob {};
  ASSERT_TRUE (DxeVolumeBlob (Made.Image, kOvmfDxeVolumeBase, &Blob, &Message)) << Message;
  EXPECT_EQ (Output, "FvInsert: " + Out + ": added T (AAAAAAAA-0001-0002-0304-05060708090A), depends on TRUE\n" +
                       "FvInsert: " + Out + ": free " + std::to_string (Free.FlashVolume) + " bytes (" +
                       std::to_string (Free.FlashVolume / 1024) + " KiB) in the flash volume, " +
                       std::to_string (Free.DxeVolume) + " bytes (" + std::to_string (Free.DxeVolume / 1024) +
                       " KiB) in the DXE volume\nFvInsert: " + Out + ": DXE volume (" +
                       FirmwareImage::HexText (Blob.Length) + " bytes) SHA-256 " + DigestText (Blob.Digest) +
                       ", measured into PCR 0 at boot\n");
  Bytes Written;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Out, &Written));
  EXPECT_EQ (Written, Made.Image);

  // Adding the same file again to the new image: refused, old output kept.
  const std::string Again = Dir / "again.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Again, Fixture.Image, &Message));
  EXPECT_EQ (RunFvInsert ({ "--in", Out, "--out", Again, Ffs }, &Output, &Message), 1);
  EXPECT_NE (Message.find ("is already in the DXE volume"), std::string::npos) << Message;
  Bytes After;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Again, &After));
  EXPECT_EQ (After, Fixture.Image);
  std::filesystem::remove (Again);
  EXPECT_EQ (Names (), (std::vector<std::string> { "a.ffs", "in.fd", "out.fd" }));

  const std::string Fresh = Dir / "fresh.fd";
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Fresh, Ffs, Ffs }, &Output, &Message), 1);
  EXPECT_FALSE (std::filesystem::exists (Fresh));

  EXPECT_EQ (RunFvInsert ({ "--in", In, Ffs }, &Output, &Message), 2);
  EXPECT_NE (Message.find ("usage: FvInsert"), std::string::npos);
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Fresh, "--force", Ffs }, &Output, &Message), 2);
  EXPECT_EQ (RunFvInsert ({ "--list", Out, "--in", In }, &Output, &Message), 2);
  EXPECT_NE (Message.find ("--list takes the image alone"), std::string::npos) << Message;
  EXPECT_EQ (RunFvInsert ({ "--in", (Dir / "missing.fd").string (), "--out", Fresh, Ffs }, &Output, &Message), 1);
  EXPECT_EQ (Message, "cannot read " + (Dir / "missing.fd").string () + ": No such file or directory");
  EXPECT_EQ (Names (), (std::vector<std::string> { "a.ffs", "in.fd", "out.fd" }));

  // --list: the listing, then the same free-space line; --replace: the
  // upgrade of a file already in the image, in one step.
  std::string Listing;
  EXPECT_EQ (RunFvInsert ({ "--list", Out }, &Listing, &Message), 0) << Message;
  std::vector<std::string> Lines;
  ASSERT_TRUE (ListImage (Written, &Lines, &Message));
  std::string Joined;
  for (const std::string &Line : Lines) {
    Joined += Line + "\n";
  }

  // The listing ends with the free-space line alone: no digest, nothing was written.
  const size_t FreeLine = Report.find ('\n') + 1;
  EXPECT_EQ (Listing, Joined + Report.substr (FreeLine, Report.find ('\n', FreeLine) + 1 - FreeLine));

  // An image without a DXE core or a driver still lists; the free space is
  // refused.
  ImagePlan NoCore;
  NoCore.DxeCore          = false;
  NoCore.Driver           = false;
  const std::string Other = Dir / "nocore.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Other, BuildImage (NoCore).Image, &Message));
  EXPECT_EQ (RunFvInsert ({ "--list", Other }, &Listing, &Message), 1);
  EXPECT_NE (Listing.find ("11111111-2222-3333-4444-555555555504 SECURITY_CORE"), std::string::npos) << Listing;
  EXPECT_NE (Message.find ("nothing can be added: image layout not understood: no volume holds the DXE core"),
             std::string::npos)
    << Message;

  const std::string Upgraded = Dir / "upgraded.fd", NewFfs = Dir / "a2.ffs";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (NewFfs, DriverFfs (kGuidA, 0x60), &Message));
  EXPECT_EQ (RunFvInsert ({ "--in", Out, "--out", Upgraded, "--replace", NewFfs }, &Output, &Message), 0) << Message;
  InsertedImage Replaced;
  ASSERT_TRUE (InsertFiles (Written, { { NewFfs, DriverFfs (kGuidA, 0x60) } }, &Replaced, &Message, { true }))
    << Message;
  Bytes UpgradedImage;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Upgraded, &UpgradedImage));
  EXPECT_EQ (UpgradedImage, Replaced.Image);

  std::filesystem::remove_all (Dir);
}

// A driver file of a given version and dependency, as FfsBuild writes one.
Bytes
VersionedFfs (const EFI_GUID &Name, const char16_t *Version, UINT16 Build, FirmwareImage::DependencyKind Kind,
              const EFI_GUID &Protocol = {})
{
  Bytes       File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::BuildDriverFile (Noise (0x40, Build),
                                               { Name, u"Quorlane", Kind, Protocol, Version, Build }, &File, &Error))
    << Error;
  return File;
}

// An upgrade says what it replaced with what, an older file is refused
// unless asked for, and a dependency nothing else in the image names is
// warned about (once per GUID), while one a file names is not.
TEST (FvInsertCommand, ReportsUpgradesAndDependenciesNobodyMeets)
{
  char Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           In = Dir / "in.fd", V1 = Dir / "v1.fd", Out = Dir / "out.fd";
  const std::string           Old = Dir / "old.ffs", New = Dir / "new.ffs", Older = Dir / "older.ffs";
  const std::string           Provider = Dir / "provider.ffs";
  constexpr EFI_GUID kProtocol = { 0x5542CCE1, 0xDF5C, 0x4D1B, { 0xAB, 0xCA, 0x36, 0x4F, 0x77, 0xD3, 0x99, 0xFB } };
  const ImageFixture Fixture   = BuildImage ({});
  std::string        Message, Output;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (In, Fixture.Image, &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (
    Old, VersionedFfs (kGuidA, u"1.0.0", 3, FirmwareImage::DependencyKind::Protocol, kProtocol), &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (
    New, VersionedFfs (kGuidA, u"1.0.1", 0, FirmwareImage::DependencyKind::Protocol, kProtocol), &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (
    Older, VersionedFfs (kGuidA, u"1.0.0", 2, FirmwareImage::DependencyKind::Protocol, kProtocol), &Message));
  // A stand-in provider: its image carries the protocol's GUID, as a driver that installs it does.
  Bytes ProviderImage = Noise (0x40, 7);
  std::memcpy (&ProviderImage[0x10], &kProtocol, sizeof (kProtocol));
  Bytes ProviderFile;
  ASSERT_TRUE (FirmwareImage::BuildDriverFile (
    ProviderImage, { kGuidB, u"Provider", FirmwareImage::DependencyKind::True, {} }, &ProviderFile, &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Provider, ProviderFile, &Message));

  const std::string Guid    = "AAAAAAAA-0001-0002-0304-05060708090A";
  const std::string Warning = "FvInsert: warning: nothing in this image names 5542CCE1-DF5C-4D1B-ABCA-364F77D399FB: "
                              "Quorlane will not start unless a driver installs it\n";
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", V1, Old }, &Output, &Message), 0) << Message;
  EXPECT_EQ (Output.substr (0, Output.find ('\n') + 1), "FvInsert: " + V1 + ": added Quorlane 1.0.0 (" + Guid +
                                                          "), depends on 5542CCE1-DF5C-4D1B-ABCA-364F77D399FB\n");
  EXPECT_EQ (Message, Warning);

  // The provider beside it: the GUID is named, no warning.
  const std::string Both = Dir / "both.fd";
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Both, Provider, Old }, &Output, &Message), 0) << Message;
  EXPECT_EQ (Message, "");
  EXPECT_NE (Output.find ("added Provider (BBBBBBBB-0001-0002-0304-05060708090A), depends on TRUE\n"),
             std::string::npos)
    << Output;

  EXPECT_EQ (RunFvInsert ({ "--in", V1, "--out", Out, "--replace", New }, &Output, &Message), 0) << Message;
  EXPECT_EQ (Output.substr (0, Output.find ('\n') + 1), "FvInsert: " + Out + ": Quorlane 1.0.0 \u2192 1.0.1 (" + Guid +
                                                          "), depends on 5542CCE1-DF5C-4D1B-ABCA-364F77D399FB\n");
  std::filesystem::remove (Out);

  // Build 2 of 1.0.0 under build 3: a downgrade, refused, then taken when asked.
  EXPECT_EQ (RunFvInsert ({ "--in", V1, "--out", Out, "--replace", Older }, &Output, &Message), 1);
  EXPECT_EQ (Message, Older + ": version 1.0.0 build 2 is older than the 1.0.0 build 3 it would replace "
                              "(--allow-downgrade takes it)");
  EXPECT_FALSE (std::filesystem::exists (Out));
  EXPECT_EQ (RunFvInsert ({ "--in", V1, "--out", Out, "--allow-downgrade", Older }, &Output, &Message), 2);
  EXPECT_EQ (Message, "--allow-downgrade goes with --replace");
  EXPECT_EQ (RunFvInsert ({ "--in", V1, "--out", Out, "--replace", "--allow-downgrade", Older }, &Output, &Message), 0)
    << Message;
  EXPECT_NE (Output.find ("Quorlane 1.0.0 \u2192 1.0.0"), std::string::npos) << Output;
  std::filesystem::remove (Out);

  // A report that cannot be delivered (stdout full) fails the run before
  // the image takes its name.
  const auto Lost = [] (const std::string &, const std::string &, std::string *Why) {
    *Why = "cannot write standard output: No space left on device";
    return false;
  };
  EXPECT_EQ (RunFvInsert ({ "--in", V1, "--out", Out, "--replace", New }, &Output, &Message, Lost), 1);
  EXPECT_EQ (Message, "cannot write standard output: No space left on device; " + Out + " not written");
  EXPECT_FALSE (std::filesystem::exists (Out));
  std::vector<std::string> Left;
  for (const auto &Entry : std::filesystem::directory_iterator (Dir)) {
    Left.push_back (Entry.path ().filename ());
  }

  std::sort (Left.begin (), Left.end ());
  EXPECT_EQ (Left, (std::vector<std::string> { "both.fd", "in.fd", "new.ffs", "old.ffs", "older.ffs", "provider.ffs",
                                               "v1.fd" }));

  // --list --json: the same files, with what the text lists and the rest.
  std::string Json;
  EXPECT_EQ (RunFvInsert ({ "--list", Both, "--json" }, &Json, &Message), 0) << Message;
  for (const std::string &Member :
       { std::string ("{\"image\":\"") + Both + "\",\"size\":" + std::to_string (Fixture.Image.size ()) + ",",
         std::string ("\"name\":\"") + Guid + "\",\"type\":\"DRIVER\",\"type_code\":7,",
         std::string ("\"ui_name\":\"Quorlane\",\"version\":\"1.0.0\",\"build_number\":3,"
                      "\"dependency\":\"5542CCE1-DF5C-4D1B-ABCA-364F77D399FB\","
                      "\"dependency_guids\":[\"5542CCE1-DF5C-4D1B-ABCA-364F77D399FB\"]}"),
         std::string ("\"header_checksum\":\"holds\",\"data_checksum\":\"holds\""),
         std::string ("\"file_system_name\":\"FFS2\",\"file_system_known\":true,"), std::string ("\"compressed\":true"),
         std::string ("\"cannot_add\":null}\n") })
  {
    EXPECT_NE (Json.find (Member), std::string::npos) << Member << "\n" << Json;
  }

  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Out, "--json", Old }, &Output, &Message), 2);
  EXPECT_EQ (Message, "--json goes with --list");
  std::filesystem::remove_all (Dir);
}

// Measure's base of the DXE volume is an address as a user writes one:
// decimal, or hex after 0x; a leading 0 is no octal.
TEST (MeasureCommand, DxeBaseInDecimalOrHex)
{
  char Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           Image = Dir / "image.fd";
  std::string                 Output, Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Image, BuildImage ({}).Image, &Error));
  for (const auto &[Given, Base] : { std::pair<const char *, const char *> { "9437184", "0x900000" },
                                     { "0x900000", "0x900000" },
                                     { "0X1c200", "0x1C200" },
                                     { "0115200", "0x1C200" } })
  {
    EXPECT_EQ (Measure::RunMeasure ({ "--dxe-base", Given, "--firmware", Image }, &Output, &Error), 0) << Error;
    EXPECT_NE (Output.find (std::string ("EV_EFI_PLATFORM_FIRMWARE_BLOB base ") + Base + " length 0x4000"),
               std::string::npos)
      << Given << ": " << Output;
  }

  for (const char *Bad : { "0x", "12ab", "0x-1", " 12" }) {
    EXPECT_EQ (Measure::RunMeasure ({ "--dxe-base", Bad, "--firmware", Image }, &Output, &Error), 2) << Bad;
  }

  EXPECT_EQ (Measure::RunMeasure ({ "--json", "--bank", "sha256", "--dxe-base", "9437184", "--firmware", Image },
                                  &Output, &Error),
             0);
  EXPECT_NE (Output.find ("\"kind\":\"firmware\",\"event\":\"EV_EFI_PLATFORM_FIRMWARE_BLOB\",\"pcr\":0,"
                          "\"base\":9437184,\"length\":16384,\"digests\":{\"sha256\":\""),
             std::string::npos)
    << Output;
  std::filesystem::remove_all (Dir);
}

// What a user names on the command line cannot cost them a file: the input
// is never the output however it is named, a device or FIFO at --out is not
// replaced, a folder is no input, and an option given twice is refused. Each
// refusal is one line and leaves every file as it was.
TEST (FvInsertCommand, RefusesPathsThatWouldHurtTheUser)
{
  char Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           In = Dir / "in.fd", Ffs = Dir / "a.ffs", Fifo = Dir / "fifo", Link = Dir / "link.fd";
  const std::string           Hard = Dir / "hard.fd", Sub = Dir / "sub", Fresh = Dir / "fresh.fd";
  const ImageFixture          Fixture = BuildImage ({});
  std::string                 Message, Output;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (In, Fixture.Image, &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Ffs, DriverFfs (kGuidA, 0x40), &Message));
  ASSERT_EQ (mkfifo (Fifo.c_str (), 0600), 0);
  std::filesystem::create_symlink (In, Link);
  std::filesystem::create_hard_link (In, Hard);
  std::filesystem::create_directory (Sub);

  struct {
    std::vector<std::string> Args;
    int                      Status;
    std::string              Line;
  } const Cases[] = {
    { { "--in", In, "--out", In, Ffs },
      2,
      "--out " + In + " is the input image (--in " + In + "): write the new image elsewhere" },
    { { "--in", In, "--out", Link, Ffs }, 2, "--out " + Link + " is the input image" },
    { { "--in", In, "--out", Hard, Ffs }, 2, "--out " + Hard + " is the input image" },
    { { "--in", In, "--out", Sub + "/../in.fd", Ffs }, 2, "--out " + Sub + "/../in.fd is the input image" },
    { { "--in", In, "--out", Ffs, Ffs }, 2, "--out " + Ffs + " is the firmware file " + Ffs },
    { { "--in", In, "--out", Fifo, Ffs },
      1,
      Fifo + ": cannot write " + Fifo + ": it exists and is not a regular file (a FIFO), so it is not replaced" },
    { { "--in", In, "--out", Sub, Ffs },
      1,
      Sub + ": cannot write " + Sub + ": it exists and is not a regular file (a folder)" },
    { { "--in", Sub, "--out", Fresh, Ffs }, 1, "cannot read " + Sub + ": Is a directory" },
    { { "--in", In, "--out", Fresh, Sub }, 1, "cannot read " + Sub + ": Is a directory" },
    { { "--in", Fifo, "--out", Fresh, Ffs }, 1, "cannot read " + Fifo + ": not a regular file" },
    { { "--in", In, "--in", In, "--out", Fresh, Ffs }, 2, "--in given twice" },
    { { "--in", In, "--out", Fresh, "--out", Fresh, Ffs }, 2, "--out given twice" },
    { { "--in", In, Ffs, "--out" }, 2, "--out needs a value" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::PrintToString (Case.Args));
    Message.clear ();
    EXPECT_EQ (RunFvInsert (Case.Args, &Output, &Message), Case.Status);
    EXPECT_EQ (Message.substr (0, Case.Line.size ()), Case.Line);
    EXPECT_EQ (Message.find ('\n'), std::string::npos);
    Bytes Kept;
    ASSERT_TRUE (FirmwareImage::ReadWholeFile (In, &Kept));
    EXPECT_EQ (Kept, Fixture.Image);
    EXPECT_TRUE (std::filesystem::is_fifo (Fifo));
    EXPECT_TRUE (std::filesystem::is_symlink (Link));
    EXPECT_TRUE (std::filesystem::is_directory (Sub));
    EXPECT_FALSE (std::filesystem::exists (Fresh));
  }

  // Through a link to another regular file, the file linked to is replaced.
  const std::string Target = Dir / "target.fd", ToTarget = Dir / "to-target.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Target, Bytes (16, 0), &Message));
  std::filesystem::create_symlink (Target, ToTarget);
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", ToTarget, Ffs }, &Output, &Message), 0) << Message;
  EXPECT_TRUE (std::filesystem::is_symlink (ToTarget));
  EXPECT_GT (std::filesystem::file_size (Target), 16u);
  std::filesystem::remove_all (Dir);
}

}  // namespace
