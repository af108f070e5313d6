// FirmwareImageLib's reader on the forms the writer never produces but real
// volumes hold: large files (FFS3 only), extended section sizes, and files
// that are deleted or not yet committed, which the firmware steps over.
#include <gtest/gtest.h>

#include <FirmwareImageLib.h>
#include <Json.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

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


// Dependency expressions as the dispatcher evaluates them (postfix), in the
// words an image viewer shows; a program the dispatcher would refuse is
// refused here too, never printed as if it meant something.
TEST (DependencyWords, PostfixReadBackAsInfix)
{
  const auto Push = [] (const EFI_GUID &Guid, UINT8 Op = EFI_DEP_PUSH) {
    Bytes Out (1 + sizeof (Guid));
    Out[0] = Op;
    std::memcpy (&Out[1], &Guid, sizeof (Guid));
    return Out;
  };
  const auto Join = [] (std::initializer_list<Bytes> Parts) {
    Bytes Out;
    for (const Bytes &Part : Parts) {
      Out.insert (Out.end (), Part.begin (), Part.end ());
    }

    return Out;
  };
  const std::string A = FirmwareImage::FormatGuid (kFirst), B = FirmwareImage::FormatGuid (kSecond),
                    C = FirmwareImage::FormatGuid (kThird);
  const Bytes And { EFI_DEP_AND }, Or { EFI_DEP_OR }, Not { EFI_DEP_NOT }, True { EFI_DEP_TRUE }, End { EFI_DEP_END };
  struct {
    Bytes       Program;
    std::string Words;  // empty: refused
    size_t      Guids;
  } const Cases[] = {
    { Join ({ Push (kFirst), End }), A, 1 },
    { Join ({ Push (kFirst), True, And, End }), A + " AND TRUE", 1 },
    { Join ({ True, End }), "TRUE", 0 },
    { Join ({ Push (kFirst), Push (kSecond), And, Push (kThird), And, End }), A + " AND " + B + " AND " + C, 3 },
    { Join ({ Push (kFirst), Push (kSecond), Or, Push (kThird), And, End }), "(" + A + " OR " + B + ") AND " + C, 3 },
    { Join ({ Push (kFirst), Not, Push (kSecond), And, End }), "NOT " + A + " AND " + B, 2 },
    { Join ({ Push (kFirst), Push (kSecond), Or, Not, End }), "NOT (" + A + " OR " + B + ")", 2 },
    { Join ({ Push (kFirst, EFI_DEP_BEFORE), End }), "BEFORE " + A, 1 },
    { Join ({ Bytes { EFI_DEP_SOR }, Push (kFirst), End }), "SOR " + A, 1 },
    { Join ({ Push (kFirst) }), "", 0 },                            // no END
    { Join ({ Push (kFirst), End, True }), "", 0 },                 // bytes after END
    { Join ({ Push (kFirst), And, End }), "", 0 },                  // AND short of an operand
    { Join ({ Push (kFirst), Push (kSecond), End }), "", 0 },       // two values left
    { Join ({ Bytes { EFI_DEP_PUSH }, Bytes (8, 0x11) }), "", 0 },  // GUID cut off
    { Join ({ Bytes { 0x0A }, End }), "", 0 },                      // not an opcode
    { End, "", 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Words.empty () ? "refused" : Case.Words);
    std::string           Words, Error;
    std::vector<EFI_GUID> Guids;
    const bool            Read =
      FirmwareImage::DependencyWords (Case.Program.data (), Case.Program.size (), &Words, &Guids, &Error);
    EXPECT_EQ (Read, !Case.Words.empty ()) << Error;
    if (Read) {
      EXPECT_EQ (Words, Case.Words);
      EXPECT_EQ (Guids.size (), Case.Guids);
    } else {
      EXPECT_FALSE (Error.empty ());
    }
  }
}

// Cut anywhere inside its headers, a PE image is refused with the reason,
// and nothing past the cut is read (the sanitized build reads exactly the
// bytes left).
TEST (PeHeaders, ACutInsideTheHeadersIsRefused)
{
  Bytes      Image (0x400, 0);
  const auto Put16 = [&Image] (size_t At, UINT16 V) { std::memcpy (&Image[At], &V, 2); };
  const auto Put32 = [&Image] (size_t At, UINT32 V) { std::memcpy (&Image[At], &V, 4); };
  Put16 (0, 0x5A4D);
  Put32 (0x3C, 0x80);
  Put32 (0x80, 0x00004550);
  Put16 (0x84, FirmwareImage::kPeMachineX64);
  Put16 (0x86, 3);     // sections
  Put16 (0x94, 0xF0);  // optional header
  Put16 (0x98, FirmwareImage::kPe32PlusMagic);
  Put32 (0x98 + 60, 0x300);  // SizeOfHeaders: the section table ends at 0x200
  Put16 (0x98 + 68, FirmwareImage::kPeSubsystemEfiBootServiceDriver);
  Put32 (0x98 + 108, 16);
  for (unsigned Index = 0; Index < 3; Index++) {
    Put32 (0x188 + Index * 40 + 16, 0x20);                  // raw size
    Put32 (0x188 + Index * 40 + 20, 0x300 + Index * 0x20);  // raw offset
  }

  FirmwareImage::PeHeaders Whole;
  std::string              Error;
  ASSERT_TRUE (FirmwareImage::ReadPeHeaders (Image.data (), Image.size (), &Whole, &Error)) << Error;
  EXPECT_EQ (Whole.Machine, FirmwareImage::kPeMachineX64);
  EXPECT_EQ (Whole.Sections.size (), 3u);
  for (size_t Cut = 0; Cut < 0x300; Cut++) {
    const Bytes              Short (Image.begin (), Image.begin () + (ptrdiff_t)Cut);
    FirmwareImage::PeHeaders Headers;
    Headers.Machine = 0;
    ASSERT_FALSE (FirmwareImage::ReadPeHeaders (Short.data (), Short.size (), &Headers, &Error)) << Cut;
    EXPECT_EQ (Headers.Machine, 0) << "outputs untouched on failure";
    // Past the COFF header the cut is named: within the optional header or the rest of the headers.
    if (Cut >= 0x188) {
      EXPECT_EQ (Error,
                 "the file ends at " + FirmwareImage::HexText (Cut) + ", inside its headers (SizeOfHeaders 0x300)");
    } else if (Cut >= 0x9A) {
      EXPECT_NE (Error.find ("inside its optional header"), std::string::npos) << Error;
    }
  }
}

// --json: quotes, escapes and commas where RFC 8259 puts them.
TEST (JsonWriter, WritesOneWellFormedDocument)
{
  FirmwareImage::JsonWriter Json;
  Json.BeginObject ()
    .Member ("name", "a \"b\" \\ c\n\x01")
    .Member ("size", (uint64_t)0x1000)
    .Member ("ok", true)
    .Key ("none")
    .Null ()
    .Key ("list")
    .BeginArray ()
    .Number (1)
    .BeginObject ()
    .EndObject ()
    .String ("\xE2\x86\x92")
    .EndArray ()
    .EndObject ();
  EXPECT_EQ (Json.Text (), "{\"name\":\"a \\\"b\\\" \\\\ c\\u000A\\u0001\",\"size\":4096,\"ok\":true,\"none\":null,"
                           "\"list\":[1,{},\"\\u00E2\\u0086\\u0092\"]}\n");
}

// Inputs are sized before they are read: a sparse file beyond any flash
// part is refused at once, and a temporary that a killed run left under its
// name is removed by the next write to the same path, while a live run's is
// kept.
TEST (HostFile, SizesBeforeReadsAndNothingLeftBehind)
{
  char Template[] = "/tmp/FirmwareImageLibTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           Big = Dir / "big.fd", Path = Dir / "new.fd";
  {
    std::ofstream Sparse (Big);
  }
  std::filesystem::resize_file (Big, FirmwareImage::kLargestInputFile + 1);
  Bytes       Data;
  std::string Error;
  EXPECT_FALSE (FirmwareImage::ReadWholeFile (Big, &Data, &Error));
  EXPECT_EQ (Error, "cannot read " + Big + ": 268435457 bytes, larger than any firmware image (256 MiB)");
  EXPECT_TRUE (Data.empty ());
  std::filesystem::resize_file (Big, FirmwareImage::kLargestInputFile);
  EXPECT_TRUE (FirmwareImage::ReadWholeFile (Big, &Data, &Error)) << Error;
  std::filesystem::remove (Big);

  // A child that dies leaves its pid free: its temporary is stale.
  const pid_t Child = fork ();
  if (Child == 0) {
    _exit (0);
  }

  ASSERT_GT (Child, 0);
  waitpid (Child, nullptr, 0);
  const std::string Stale = Path + ".tmp." + std::to_string (Child),
                    Live  = Path + ".tmp." + std::to_string (getppid ());
  const std::string Other = Dir / "other.fd.tmp.1";
  for (const std::string &Name : { Stale, Live, Other }) {
    std::ofstream (Name) << "left";
  }

  {
    FirmwareImage::PendingFile Pending;
    ASSERT_TRUE (Pending.Prepare (Path, Bytes (64, 0x42), &Error)) << Error;
    EXPECT_FALSE (std::filesystem::exists (Stale));
    EXPECT_FALSE (std::filesystem::exists (Path)) << "not before Commit";
    // Dropped uncommitted: nothing of it stays.
  }

  EXPECT_FALSE (std::filesystem::exists (Path));
  EXPECT_TRUE (std::filesystem::exists (Live));
  EXPECT_TRUE (std::filesystem::exists (Other));
  size_t Count = 0;
  for (const auto &Entry : std::filesystem::directory_iterator (Dir)) {
    (void)Entry;
    Count++;
  }

  EXPECT_EQ (Count, 2u);

  // A link to nothing: refused, the link kept, nothing created where it points.
  const std::string Dangling = Dir / "dangling.fd";
  std::filesystem::create_symlink (Dir / "nowhere.fd", Dangling);
  EXPECT_FALSE (FirmwareImage::WriteFileAtomically (Dangling, Bytes (8, 1), &Error));
  EXPECT_EQ (Error, "cannot write " + Dangling + ": it is a link to " + (Dir / "nowhere.fd").string () +
                      ", which does not exist");
  EXPECT_TRUE (std::filesystem::is_symlink (Dangling));
  EXPECT_FALSE (std::filesystem::exists (Dir / "nowhere.fd"));
  std::filesystem::remove_all (Dir);
}

}  // namespace
