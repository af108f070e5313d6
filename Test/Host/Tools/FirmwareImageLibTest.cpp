// FirmwareImageLib's reader on the forms the writer never produces but real
// volumes hold: large files (FFS3 only), extended section sizes, and files
// that are deleted or not yet committed, which the firmware steps over.
#include <gtest/gtest.h>

#include <FirmwareImageLib.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

using FirmwareImage::Bytes;

constexpr EFI_GUID kFirst         = { 0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0x01 } };
constexpr EFI_GUID kSecond        = { 0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0x02 } };
constexpr EFI_GUID kThird         = { 0x0F1E2D3C, 0x4B5A, 0x6978, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0x03 } };
constexpr UINT8    kStateComplete = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

Bytes
RawFile (const EFI_GUID &Name, size_t DataSize, UINT8 State = kStateComplete)
{
  Bytes       File;
  std::string Error;
  EXPECT_TRUE (FirmwareImage::BuildFile (Name, EFI_FV_FILETYPE_RAW, Bytes (DataSize, 0x3C), &File, &Error)) << Error;
  File[OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = State;
  return File;
}

// The same file in the large form: 32-byte header, size in ExtendedSize.
Bytes
LargeForm (const Bytes &File)
{
  Bytes Large (File.begin (), File.begin () + sizeof (EFI_FFS_FILE_HEADER));
  Large.resize (sizeof (EFI_FFS_FILE_HEADER2));
  Large.insert (Large.end (), File.begin () + sizeof (EFI_FFS_FILE_HEADER), File.end ());
  Large[OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes)] |= FFS_ATTRIB_LARGE_FILE;
  FirmwareImage::Write24 (&Large[OFFSET_OF (EFI_FFS_FILE_HEADER, Size)], 0);
  const UINT64 Size = Large.size ();
  std::memcpy (&Large[OFFSET_OF (EFI_FFS_FILE_HEADER2, ExtendedSize)], &Size, sizeof (Size));
  FirmwareImage::SealFile (Large.data (), sizeof (EFI_FFS_FILE_HEADER2), Large.size ());
  return Large;
}

// A volume of Files with the file system GUID FileSystem, header resealed.
Bytes
VolumeOf (const std::vector<Bytes> &Files, const EFI_GUID &FileSystem)
{
  Bytes                       Volume;
  std::string                 Error;
  FirmwareImage::VolumeLayout Layout;
  EXPECT_TRUE (FirmwareImage::BuildVolume (Files, Layout, &Volume, &Error)) << Error;
  std::memcpy (&Volume[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid)], &FileSystem, sizeof (EFI_GUID));
  const size_t Checksum = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum);
  Volume[Checksum] = Volume[Checksum + 1] = 0;
  const UINT16 Sum                        = FirmwareImage::CalculateCheckSum16 (Volume.data (), 72);
  std::memcpy (&Volume[Checksum], &Sum, sizeof (Sum));
  return Volume;
}

TEST (ReadVolume, LargeFilesInFfs3OnlyAndStepsOverFilesThatAreNotLive)
{
  const EFI_GUID Ffs2  = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  const EFI_GUID Ffs3  = EFI_FIRMWARE_FILE_SYSTEM3_GUID;
  const Bytes    Large = LargeForm (RawFile (kFirst, 0x21));
  struct {
    const char         *What;
    std::vector<Bytes>  Files;
    EFI_GUID            FileSystem;
    std::vector<size_t> Offsets;  // of the files listed, in order
    std::vector<size_t> HeaderSizes;
    const char         *Refusal;  // nullptr: read
  } const Cases[] = {
    { "large file in FFS3", { Large, RawFile (kSecond, 3) }, Ffs3, { 0x48, 0x48 + 0x48 }, { 32, 24 }, nullptr },
    { "large file in FFS2", { Large }, Ffs2, {}, {}, "has the large-file form, which an FFS2 volume cannot hold" },
    { "deleted file between two",
      { RawFile (kFirst, 5), RawFile (kSecond, 9, kStateComplete | EFI_FILE_DELETED), RawFile (kThird, 1) },
      Ffs2,
      { 0x48, 0x48 + 0x20 + 0x28 },
      { 24, 24 },
      nullptr },
    { "file whose data is not yet valid",
      { RawFile (kFirst, 5, EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID), RawFile (kSecond, 1) },
      Ffs2,
      { 0x48 + 0x20 },
      { 24 },
      nullptr },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    const Bytes                Volume = VolumeOf (Case.Files, Case.FileSystem);
    FirmwareImage::VolumeFound Read {};
    std::string                Error;
    const bool Done = FirmwareImage::ReadVolume (Volume.data (), Volume.size (), 0, "the test", &Read, &Error);
    if (Case.Refusal != nullptr) {
      EXPECT_FALSE (Done);
      EXPECT_NE (Error.find (Case.Refusal), std::string::npos) << Error;
      continue;
    }

    ASSERT_TRUE (Done) << Error;
    std::vector<size_t> Offsets, HeaderSizes;
    for (const FirmwareImage::FileFound &File : Read.Files) {
      Offsets.push_back (File.Offset);
      HeaderSizes.push_back (File.HeaderSize);
    }

    EXPECT_EQ (Offsets, Case.Offsets);
    EXPECT_EQ (HeaderSizes, Case.HeaderSizes);
    // The free space begins after the last file, whichever state it is in.
    size_t End = 0x48;
    for (const Bytes &File : Case.Files) {
      End = FirmwareImage::AlignUp (End, 8) + File.size ();
    }

    EXPECT_EQ (Read.FreeOffset, FirmwareImage::AlignUp (End, 8));
  }
}

TEST (WalkSections, ExtendedSizeFormAndTheFourByteStep)
{
  // A 5-byte raw section, 3 pad bytes, then one in the extended form (size
  // field all ones, the size in the 4 bytes after the header).
  Bytes                                    Data = { 0x05, 0x00, 0x00, EFI_SECTION_RAW,  0xAB, 0x00, 0x00, 0x00,
                                                    0xFF, 0xFF, 0xFF, EFI_SECTION_PE32, 0x0A, 0x00, 0x00, 0x00,
                                                    0x11, 0x22 };
  std::vector<FirmwareImage::SectionFound> Seen;
  std::string                              Error;
  ASSERT_TRUE (FirmwareImage::WalkSections (
    Data.data (), 0, Data.size (), "the test",
    [&Seen] (const FirmwareImage::SectionFound &Section) {
      Seen.push_back (Section);
      return true;
    },
    &Error))
    << Error;
  ASSERT_EQ (Seen.size (), 2u);
  EXPECT_EQ (Seen[0].Offset, 0u);
  EXPECT_EQ (Seen[0].Size, 5u);
  EXPECT_EQ (Seen[1].Offset, 8u);
  EXPECT_EQ (Seen[1].Size, 10u);
  EXPECT_EQ (Seen[1].HeaderSize, 8u);
  EXPECT_EQ (Seen[1].Type, EFI_SECTION_PE32);

  // One byte short of what the extended size states.
  Data.pop_back ();
  EXPECT_FALSE (FirmwareImage::WalkSections (
    Data.data (), 0, Data.size (), "the test", [] (const FirmwareImage::SectionFound &) { return true; }, &Error));
  EXPECT_EQ (Error, "the test: the section at 0x8 has size 0xA, which does not fit");
}

// Host files: a write that fails says why and leaves the old file and no
// temporary behind; a link is written through to its file; an existing
// file keeps its permission bits.
TEST (HostFile, WritesCompleteFilesOrNoneAndSaysWhy)
{
  char Template[] = "/tmp/FirmwareImageLibTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           Path = Dir / "image.fd", Link = Dir / "link.fd";
  const Bytes                 Old (100, 0x11), New (200000, 0x22);
  std::string                 Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Path, Old, &Error)) << Error;
  ASSERT_EQ (chmod (Path.c_str (), 0640), 0);
  const auto Listing = [&Dir] () {
    size_t Count = 0;
    for (const auto &Entry : std::filesystem::directory_iterator (Dir)) {
      (void)Entry;
      Count++;
    }

    return Count;
  };

  // A file size limit below the new image: the write fails with the reason.
  struct rlimit Limit {};
  ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &Limit), 0);
  const struct rlimit Small     = { 4096, Limit.rlim_max };
  const auto          OldSignal = std::signal (SIGXFSZ, SIG_IGN);
  ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &Small), 0);
  const bool Written = FirmwareImage::WriteFileAtomically (Path, New, &Error);
  setrlimit (RLIMIT_FSIZE, &Limit);
  std::signal (SIGXFSZ, OldSignal);
  EXPECT_FALSE (Written);
  EXPECT_EQ (Error, "cannot write " + Path + ": File too large");

  // A check that refuses what was written: nothing replaced either.
  EXPECT_FALSE (FirmwareImage::WriteFileAtomically (Path, New, &Error, [] (const std::string &, std::string *Why) {
    *Why = "refused";
    return false;
  }));
  EXPECT_EQ (Error, "refused");
  Bytes Kept;
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Path, &Kept, &Error)) << Error;
  EXPECT_EQ (Kept, Old);
  EXPECT_EQ (Listing (), 1u);

  std::filesystem::create_symlink (Path, Link);
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Link, New, &Error)) << Error;
  EXPECT_TRUE (std::filesystem::is_symlink (Link));
  ASSERT_TRUE (FirmwareImage::ReadWholeFile (Path, &Kept, &Error)) << Error;
  EXPECT_EQ (Kept, New);
  struct stat Info {};
  ASSERT_EQ (stat (Path.c_str (), &Info), 0);
  EXPECT_EQ (Info.st_mode & 07777, 0640u);
  EXPECT_EQ (Listing (), 2u);

  // Names of one file, and of two.
  EXPECT_TRUE (FirmwareImage::SameFile (Path, Link));
  EXPECT_TRUE (FirmwareImage::SameFile (Path, (Dir / "absent" / ".." / "image.fd").string ()));
  EXPECT_TRUE (FirmwareImage::SameFile ((Dir / "new.fd").string (), (Dir / "." / "new.fd").string ()));
  EXPECT_FALSE (FirmwareImage::SameFile (Path, (Dir / "new.fd").string ()));
  std::filesystem::remove_all (Dir);
}

}  // namespace
