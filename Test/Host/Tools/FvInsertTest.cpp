// The firmware-image tool against small images built here the way OVMF's is
// laid out: a flash volume holding one volume-image file whose LZMA section
// holds a raw pad and the DXE volume (DXE core and one driver), followed by a
// second flash volume that must come through untouched.
#include <gtest/gtest.h>

#include "FvInsertCommand.h"
#include "InsertFiles.h"

#include <FirmwareImageLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace {

using FirmwareImage::Bytes;
using namespace FvInsert;

constexpr EFI_GUID  kDxeCoreGuid   = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01 } };
constexpr EFI_GUID  kDriverGuid    = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02 } };
constexpr EFI_GUID  kImageFileGuid = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03 } };
constexpr EFI_GUID  kSecFileGuid   = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x04 } };
constexpr EFI_GUID  kGuidA         = { 0xAAAAAAAA, 0x0001, 0x0002, { 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A } };
constexpr EFI_GUID  kGuidB         = { 0xBBBBBBBB, 0x0001, 0x0002, { 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A } };

constexpr size_t  kVolumeHeader  = 72;  // header, one block-map entry, the zero entry
constexpr size_t  kImageFile     = kVolumeHeader;
constexpr size_t  kGuidedSection = kImageFile + sizeof (EFI_FFS_FILE_HEADER);
constexpr size_t  kLzmaStream    = kGuidedSection + sizeof (EFI_GUID_DEFINED_SECTION);
// In the decompressed stream: a raw section of 0x20 bytes, then the volume
// image section's header.
constexpr size_t  kDxeInStream = 0x20 + sizeof (EFI_COMMON_SECTION_HEADER);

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
  Bytes  Out (Size);
  for (auto &Byte : Out) {
    Seed = Seed * 1103515245u + 12345u;
    Byte = (UINT8)(Seed >> 24);
  }

  return Out;
}

Bytes
FileOf (const EFI_GUID &Name, EFI_FV_FILETYPE Type, EFI_SECTION_TYPE SectionType, const Bytes &Body)
{
  Bytes        Sections, File;
  std::string  Error;
  EXPECT_TRUE (FirmwareImage::AppendSection (Sections, SectionType, Body, &Error)) << Error;
  EXPECT_TRUE (FirmwareImage::BuildFile (Name, Type, Sections, &File, &Error)) << Error;
  return File;
}

Bytes
DriverFfs (const EFI_GUID &Name, size_t ImageSize)
{
  Bytes        File;
  std::string  Error;
  EXPECT_TRUE (FirmwareImage::BuildDriverFile (Noise (ImageSize, Name.Data1), { Name, u"T", FirmwareImage::DependencyKind::True, {} },
                                          &File, &Error)) << Error;
  return File;
}

// A driver file whose one section (7 bytes) is followed by a padding byte
// inside the file: what a packer that pads every section to 4 bytes writes.
Bytes
PaddedDriverFfs (const EFI_GUID &Name)
{
  Bytes        Sections, File;
  std::string  Error;
  EXPECT_TRUE (FirmwareImage::AppendSection (Sections, EFI_SECTION_PE32, Bytes (3, 0xCC), &Error)) << Error;
  EXPECT_EQ (Sections.size (), 7u);
  Sections.push_back (0x00);
  EXPECT_TRUE (FirmwareImage::BuildFile (Name, EFI_FV_FILETYPE_DRIVER, Sections, &File, &Error)) << Error;
  return File;
}

Bytes
VolumeOf (const std::vector<Bytes> &Files, size_t Length, bool ErasePolarity)
{
  FirmwareImage::VolumeLayout  Layout;
  Layout.Length        = Length;
  Layout.ErasePolarity = ErasePolarity;
  Bytes        Volume;
  std::string  Error;
  EXPECT_TRUE (FirmwareImage::BuildVolume (Files, Layout, &Volume, &Error)) << Error;
  return Volume;
}

struct ImagePlan {
  bool                                ErasePolarity = true;
  size_t                              DxeLength     = 0x4000;
  size_t                              FlashLength   = 0x10000;
  bool                                DxeCore       = true;
  bool                                FileAfterImage = false;
  std::function<void (Bytes &)>       TouchDxeVolume;  // before compression
  std::function<void (Bytes &)>       TouchLzma;       // the compressed stream
};

struct ImageFixture {
  Bytes     Image;
  Bytes     Stream;      // what the LZMA section decompresses to
  size_t    DxeFree;     // the DXE volume's first free byte
};

ImageFixture
BuildImage (const ImagePlan &Plan)
{
  std::vector<Bytes>  DxeFiles;
  if (Plan.DxeCore) {
    DxeFiles.push_back (FileOf (kDxeCoreGuid, EFI_FV_FILETYPE_DXE_CORE, EFI_SECTION_PE32, Noise (0x101, 1)));
  }

  DxeFiles.push_back (DriverFfs (kDriverGuid, 0x77));
  size_t  Free = kVolumeHeader;
  for (const Bytes &File : DxeFiles) {
    Free = AlignUp8 (AlignUp8 (Free) + File.size ());
  }

  Bytes  Dxe = VolumeOf (DxeFiles, Plan.DxeLength, Plan.ErasePolarity);
  if (Plan.TouchDxeVolume) {
    Plan.TouchDxeVolume (Dxe);
  }

  ImageFixture      Fixture { {}, {}, Free };
  std::string  Error;
  EXPECT_TRUE (FirmwareImage::AppendSection (Fixture.Stream, EFI_SECTION_RAW, Bytes (0x1C, 0x00), &Error));
  EXPECT_TRUE (FirmwareImage::AppendSection (Fixture.Stream, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Dxe, &Error));

  Bytes  Lzma;
  EXPECT_TRUE (LzmaEncode (Fixture.Stream, 0x5D, 1u << 20, &Lzma, &Error)) << Error;
  if (Plan.TouchLzma) {
    Plan.TouchLzma (Lzma);
  }

  EFI_GUID_DEFINED_SECTION  Guided {};
  FirmwareImage::Write24 (Guided.CommonHeader.Size, (UINT32)(sizeof (Guided) + Lzma.size ()));
  Guided.CommonHeader.Type    = EFI_SECTION_GUID_DEFINED;
  Guided.SectionDefinitionGuid = EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID;
  Guided.DataOffset           = sizeof (Guided);
  Guided.Attributes           = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
  Bytes  Section (sizeof (Guided) + Lzma.size ());
  std::memcpy (Section.data (), &Guided, sizeof (Guided));
  std::copy (Lzma.begin (), Lzma.end (), Section.begin () + sizeof (Guided));
  Bytes  ImageFile;
  EXPECT_TRUE (FirmwareImage::BuildFile (kImageFileGuid, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Section, &ImageFile, &Error));

  std::vector<Bytes>  FlashFiles { ImageFile };
  if (Plan.FileAfterImage) {
    FlashFiles.push_back (FileOf (kSecFileGuid, EFI_FV_FILETYPE_RAW, EFI_SECTION_RAW, Bytes (8, 0x42)));
  }

  Fixture.Image = VolumeOf (FlashFiles, Plan.FlashLength, Plan.ErasePolarity);
  const Bytes  Sec = VolumeOf ({ FileOf (kSecFileGuid, EFI_FV_FILETYPE_SECURITY_CORE, EFI_SECTION_PE32, Noise (0x50, 2)) },
                               0, Plan.ErasePolarity);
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

class InsertIntoImage : public ::testing::TestWithParam<bool> {};

TEST_P (InsertIntoImage, AppendsToTheDxeVolumeAndRewritesWhatEnclosesIt)
{
  const bool     Polarity = GetParam ();
  const UINT8    Erased   = Polarity ? 0xFF : 0x00;
  ImagePlan     Plan;
  Plan.ErasePolarity = Polarity;
  const ImageFixture  Fixture = BuildImage (Plan);
  const Bytes    A       = DriverFfs (kGuidA, 0x123);
  const Bytes    B       = DriverFfs (kGuidB, 0x40);

  InsertedImage  Made;
  std::string     Error;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", A }, { "b.ffs", B } }, &Made, &Error)) << Error;
  const Bytes &Image = Made.Image;
  ASSERT_EQ (Image.size (), Fixture.Image.size ());

  // The DXE volume: the same stream but for the two files in its free space,
  // each on the next 8-byte boundary; its header and length as they were.
  Bytes         Expected = Fixture.Stream;
  const size_t  AtA      = kDxeInStream + Fixture.DxeFree;
  const size_t  AtB      = kDxeInStream + AlignUp8 (Fixture.DxeFree + A.size ());
  ASSERT_LE (AtB + B.size (), kDxeInStream + Plan.DxeLength);
  const Bytes  StoredA = Stored (A, Polarity), StoredB = Stored (B, Polarity);
  std::copy (StoredA.begin (), StoredA.end (), Expected.begin () + (ptrdiff_t)AtA);
  std::copy (StoredB.begin (), StoredB.end (), Expected.begin () + (ptrdiff_t)AtB);
  EXPECT_EQ (Made.DxeStream, Expected);

  // The LZMA stream in the image decodes to it, and its header says how long
  // it is (not "unknown", which the firmware's SEC decoder cannot take).
  const UINT32  SectionSize = Size24 (&Image[kGuidedSection]);
  const UINT32  FileSize    = Size24 (&Image[kImageFile + OFFSET_OF (EFI_FFS_FILE_HEADER, Size)]);
  ASSERT_GT (SectionSize, sizeof (EFI_GUID_DEFINED_SECTION) + kLzmaHeaderSize);
  EXPECT_EQ (FileSize, sizeof (EFI_FFS_FILE_HEADER) + SectionSize);
  UINT64  StatedSize;
  std::memcpy (&StatedSize, &Image[kLzmaStream + kLzmaUncompressedField], sizeof (StatedSize));
  EXPECT_EQ (StatedSize, Expected.size ());
  Bytes  Decoded;
  ASSERT_TRUE (LzmaDecode (&Image[kLzmaStream], SectionSize - sizeof (EFI_GUID_DEFINED_SECTION), 1u << 24, &Decoded, &Error))
    << Error;
  EXPECT_EQ (Decoded, Expected);

  // The volume-image file's header: checksum over the header with state and
  // file checksum at zero, fixed file checksum, state kept.
  Bytes  Header (&Image[kImageFile], &Image[kImageFile] + sizeof (EFI_FFS_FILE_HEADER));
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
  ImageLayout  Layout;
  ASSERT_TRUE (ReadImage (Image, &Layout, &Error)) << Error;
  std::vector<UINT32>  Names;
  for (const FileFound &File : Layout.Dxe.Volume.Files) {
    Names.push_back (File.Name.Data1);
  }

  EXPECT_EQ (Names, (std::vector<UINT32> { kDxeCoreGuid.Data1, kDriverGuid.Data1, kGuidA.Data1, kGuidB.Data1 }));

  // What is left free: the flash volume after the rewritten volume-image
  // file, the DXE volume after B.
  FreeSpace  Free {};
  ASSERT_TRUE (MeasureFreeSpace (Image, &Free, &Error)) << Error;
  EXPECT_EQ (Free.FlashVolume, Plan.FlashLength - AlignUp8 (kImageFile + FileSize));
  EXPECT_EQ (Free.DxeVolume, Plan.DxeLength - AlignUp8 (AtB + B.size () - kDxeInStream));

  // Same inputs, same bytes.
  InsertedImage  Again;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { "a.ffs", A }, { "b.ffs", B } }, &Again, &Error)) << Error;
  EXPECT_EQ (Again.Image, Made.Image);
}

INSTANTIATE_TEST_SUITE_P (ErasePolarity, InsertIntoImage, ::testing::Bool ());

// Bad input of every kind: one line naming the fault, and no image.
TEST (InsertIntoImage, BadInputIsRefusedWithOneLine)
{
  const Bytes  A = DriverFfs (kGuidA, 0x40);
  auto         WithA = [&A](const std::function<void (Bytes &)> &Touch) {
                         return [&A, Touch](std::vector<InputFile> &Files) {
                                  Files = { { "a.ffs", A } };
                                  Touch (Files[0].Data);
                                };
                       };
  struct InsertCase {
    const char                                         *What;
    std::function<void (ImagePlan &)>                  Plan;
    std::function<void (Bytes &)>                       TouchImage;
    std::function<void (std::vector<InputFile> &)>     Inputs;
    const char                                         *Expected;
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
    { "no DXE core", [](ImagePlan &S) { S.DxeCore = false; }, nullptr, nullptr,
      "image layout not understood: no DXE volume" },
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
      "too little free space in the volume at 0x0: the recompressed volume image file needs" },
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
    { "ffs section larger than its file", nullptr, nullptr, WithA ([](Bytes &F) { F[24 + 2] = 0x10; }),
      "a.ffs: the firmware file: the section at 0x18 has size" },
  };
  // clang-format on

  for (const InsertCase &Case : Cases) {
    SCOPED_TRACE (Case.What);
    ImagePlan  Plan;
    if (Case.Plan) {
      Case.Plan (Plan);
    }

    ImageFixture  Fixture = BuildImage (Plan);
    if (Case.TouchImage) {
      Case.TouchImage (Fixture.Image);
    }

    std::vector<InputFile>  Inputs { { "a.ffs", A } };
    if (Case.Inputs) {
      Case.Inputs (Inputs);
    }

    InsertedImage  Made;
    std::string     Error;
    EXPECT_FALSE (InsertFiles (Fixture.Image, Inputs, &Made, &Error));
    EXPECT_NE (Error.find (Case.Expected), std::string::npos) << Error;
    EXPECT_EQ (Error.find ('\n'), std::string::npos) << Error;
    EXPECT_TRUE (Made.Image.empty ());
  }
}

// The command: --out appears only once the new image has been read back; a
// refusal leaves an older --out as it was, and no temporary file behind.
TEST (FvInsertCommand, WritesOnlyAFinishedImage)
{
  char  Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path  Dir (Template);
  const std::string            In = Dir / "in.fd", Out = Dir / "out.fd", Ffs = Dir / "a.ffs";
  const ImageFixture                Fixture = BuildImage ({});
  const Bytes                  A       = DriverFfs (kGuidA, 0x40);
  std::string                  Message, Output;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (In, Fixture.Image, &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Ffs, A, &Message));
  auto  Names = [&Dir]() {
                  std::vector<std::string>  List;
                  for (const auto &Entry : std::filesystem::directory_iterator (Dir)) {
                    List.push_back (Entry.path ().filename ());
                  }

                  std::sort (List.begin (), List.end ());
                  return List;
                };

  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Out, Ffs }, &Output, &Message), 0) << Message;
  InsertedImage  Made;
  ASSERT_TRUE (InsertFiles (Fixture.Image, { { Ffs, A } }, &Made, &Message)) << Message;
  // Success says, on one line, what the new image has left free.
  FreeSpace  Free {};
  ASSERT_TRUE (MeasureFreeSpace (Made.Image, &Free, &Message)) << Message;
  EXPECT_EQ (Output, "FvInsert: " + Out + ": free " + std::to_string (Free.FlashVolume) + " bytes (" +
                     std::to_string (Free.FlashVolume / 1024) + " KiB) in the flash volume, " +
                     std::to_string (Free.DxeVolume) + " bytes (" + std::to_string (Free.DxeVolume / 1024) +
                     " KiB) in the DXE volume\n");
  Bytes  Written;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Out, &Written));
  EXPECT_EQ (Written, Made.Image);

  // Adding the same file again to the new image: refused, old output kept.
  const std::string  Again = Dir / "again.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Again, Fixture.Image, &Message));
  EXPECT_EQ (RunFvInsert ({ "--in", Out, "--out", Again, Ffs }, &Output, &Message), 1);
  EXPECT_NE (Message.find ("is already in the DXE volume"), std::string::npos) << Message;
  Bytes  After;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Again, &After));
  EXPECT_EQ (After, Fixture.Image);
  std::filesystem::remove (Again);
  EXPECT_EQ (Names (), (std::vector<std::string> { "a.ffs", "in.fd", "out.fd" }));

  const std::string  Fresh = Dir / "fresh.fd";
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Fresh, Ffs, Ffs }, &Output, &Message), 1);
  EXPECT_FALSE (std::filesystem::exists (Fresh));

  EXPECT_EQ (RunFvInsert ({ "--in", In, Ffs }, &Output, &Message), 2);
  EXPECT_NE (Message.find ("usage: FvInsert"), std::string::npos);
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", Fresh, "--force", Ffs }, &Output, &Message), 2);
  EXPECT_EQ (RunFvInsert ({ "--in", (Dir / "missing.fd").string (), "--out", Fresh, Ffs }, &Output, &Message), 1);
  EXPECT_EQ (Message, "cannot read " + (Dir / "missing.fd").string () + ": No such file or directory");
  EXPECT_EQ (Names (), (std::vector<std::string> { "a.ffs", "in.fd", "out.fd" }));

  std::filesystem::remove_all (Dir);
}

// What a user names on the command line cannot cost them a file: the input
// is never the output however it is named, a device or FIFO at --out is not
// replaced, a folder is no input, and an option given twice is refused. Each
// refusal is one line and leaves every file as it was.
TEST (FvInsertCommand, RefusesPathsThatWouldHurtTheUser)
{
  char  Template[] = "/tmp/FvInsertTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path  Dir (Template);
  const std::string            In = Dir / "in.fd", Ffs = Dir / "a.ffs", Fifo = Dir / "fifo", Link = Dir / "link.fd";
  const std::string            Hard = Dir / "hard.fd", Sub = Dir / "sub", Fresh = Dir / "fresh.fd";
  const ImageFixture           Fixture = BuildImage ({});
  std::string                  Message, Output;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (In, Fixture.Image, &Message));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Ffs, DriverFfs (kGuidA, 0x40), &Message));
  ASSERT_EQ (mkfifo (Fifo.c_str (), 0600), 0);
  std::filesystem::create_symlink (In, Link);
  std::filesystem::create_hard_link (In, Hard);
  std::filesystem::create_directory (Sub);

  struct {
    std::vector<std::string>    Args;
    int                         Status;
    std::string                 Line;
  } const  Cases[] = {
    { { "--in", In, "--out", In, Ffs }, 2, "--out " + In + " is the input image (--in " + In + "): write the new image elsewhere" },
    { { "--in", In, "--out", Link, Ffs }, 2, "--out " + Link + " is the input image" },
    { { "--in", In, "--out", Hard, Ffs }, 2, "--out " + Hard + " is the input image" },
    { { "--in", In, "--out", Sub + "/../in.fd", Ffs }, 2, "--out " + Sub + "/../in.fd is the input image" },
    { { "--in", In, "--out", Ffs, Ffs }, 2, "--out " + Ffs + " is the firmware file " + Ffs },
    { { "--in", In, "--out", Fifo, Ffs }, 1, Fifo + ": cannot write " + Fifo + ": it exists and is not a regular file (a FIFO), so it is not replaced" },
    { { "--in", In, "--out", Sub, Ffs }, 1, Sub + ": cannot write " + Sub + ": it exists and is not a regular file (a folder)" },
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
    Bytes  Kept;
    ASSERT_TRUE (FirmwareImage::ReadWholeFile (In, &Kept));
    EXPECT_EQ (Kept, Fixture.Image);
    EXPECT_TRUE (std::filesystem::is_fifo (Fifo));
    EXPECT_TRUE (std::filesystem::is_symlink (Link));
    EXPECT_TRUE (std::filesystem::is_directory (Sub));
    EXPECT_FALSE (std::filesystem::exists (Fresh));
  }

  // Through a link to another regular file, the file linked to is replaced.
  const std::string  Target = Dir / "target.fd", ToTarget = Dir / "to-target.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Target, Bytes (16, 0), &Message));
  std::filesystem::create_symlink (Target, ToTarget);
  EXPECT_EQ (RunFvInsert ({ "--in", In, "--out", ToTarget, Ffs }, &Output, &Message), 0) << Message;
  EXPECT_TRUE (std::filesystem::is_symlink (ToTarget));
  EXPECT_GT (std::filesystem::file_size (Target), 16u);
  std::filesystem::remove_all (Dir);
}

}  // namespace
