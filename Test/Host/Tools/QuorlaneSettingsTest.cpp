// QuorlaneSettings, the Linux side of the next-boot settings: against regular
// files standing in for the kernel's CMOS interfaces (a 242-byte nvmem image;
// a /dev/nvram stand-in whose reads and writes fail with EIO unless the PC
// checksum in 0x2E/0x2F holds, as the nvram driver's do), then the real
// binary for its exit statuses and error lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "QuorlaneSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace Qs = QuorlaneSettings;

using Bytes = std::vector<uint8_t>;

constexpr size_t kNvmemSize = 242;  // CMOS 0x0E..0xFF
constexpr size_t kNvramSize = 114;  // CMOS 0x0E..0x7F

// File offset of a CMOS index in both interfaces.
constexpr size_t
At (unsigned Index)
{
  return Index - Qs::kFirstIndex;
}

Bytes
ReadFile (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return Bytes (std::istreambuf_iterator<char> (In), {});
}

void
WriteFile (const std::string &Path, const Bytes &Data)
{
  std::ofstream Out (Path, std::ios::binary | std::ios::trunc);
  Out.write (reinterpret_cast<const char *> (Data.data ()), (std::streamsize)Data.size ());
}

// A CMOS image whose every byte differs from its neighbours, so a write to
// the wrong offset shows. Byte 0x6F holds 0xF9: baud bits 0, all others set.
Bytes
BoardImage (size_t Size)
{
  Bytes Image (Size);
  for (size_t Offset = 0; Offset < Size; Offset++) {
    Image[Offset] = (uint8_t)(0x3B + Offset * 13);
  }

  if (Size > At (0x6F)) {
    Image[At (0x6F)] = 0xF9;
  }

  return Image;
}

// The standard PC checksum: the sum of 0x10..0x2D, high byte in 0x2E.
void
SetPcChecksum (Bytes *Image)
{
  unsigned Sum = 0;
  for (unsigned Index = 0x10; Index <= 0x2D; Index++) {
    Sum += (*Image)[At (Index)];
  }

  (*Image)[At (0x2E)] = (uint8_t)(Sum >> 8);
  (*Image)[At (0x2F)] = (uint8_t)Sum;
}

bool
PcChecksumHolds (int Fd)
{
  uint8_t Range[At (0x2F) + 1];
  if (pread (Fd, Range, sizeof (Range), 0) != (ssize_t)sizeof (Range)) {
    return false;
  }

  unsigned Sum = 0;
  for (unsigned Index = 0x10; Index <= 0x2D; Index++) {
    Sum += Range[At (Index)];
  }

  return Range[At (0x2E)] == (uint8_t)(Sum >> 8) && Range[At (0x2F)] == (uint8_t)Sum;
}

// The nvram driver's behaviour over a regular file: every access refused
// with EIO unless the checksum holds; NVRAM_SETCKS rewrites it.
Qs::DeviceIo
NvramStandIn ()
{
  Qs::DeviceIo Io = Qs::SystemIo ();
  Io.ReadAt       = [] (int Fd, void *Buffer, size_t Length, off_t Offset) -> ssize_t {
    if (!PcChecksumHolds (Fd)) {
      errno = EIO;
      return -1;
    }

    return pread (Fd, Buffer, Length, Offset);
  };
  Io.WriteAt = [] (int Fd, const void *Buffer, size_t Length, off_t Offset) -> ssize_t {
    if (!PcChecksumHolds (Fd)) {
      errno = EIO;
      return -1;
    }

    return pwrite (Fd, Buffer, Length, Offset);
  };
  Io.SetChecksum = [] (int Fd) {
    Bytes Image (kNvramSize);
    if (pread (Fd, Image.data (), Image.size (), 0) != (ssize_t)Image.size ()) {
      return -1;
    }

    SetPcChecksum (&Image);
    return pwrite (Fd, &Image[At (0x2E)], 2, At (0x2E)) == 2 ? 0 : -1;
  };
  return Io;
}

class QuorlaneSettingsTest : public testing::Test {
protected:
  void SetUp () override
  {
    char Template[] = "/tmp/QuorlaneSettingsTest.XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Dir           = Template;
    Env.NvmemPath = Dir + "/nvmem";
    Env.NvramPath = Dir + "/nvram";
  }

  void TearDown () override { std::filesystem::remove_all (Dir); }

  Qs::Options Parse (const std::vector<std::string> &Args)
  {
    Qs::Options Opts;
    std::string ParseError;
    EXPECT_TRUE (Qs::ParseArgs (Args, &Opts, &ParseError)) << ParseError;
    return Opts;
  }

  int RunWith (const std::vector<std::string> &Args)
  {
    Output.clear ();
    Error.clear ();
    return Qs::Run (Parse (Args), Env, &Output, &Error);
  }

  std::string     Dir;
  Qs::Environment Env { 0 };
  std::string     Output;
  std::string     Error;
};

std::string
BadNamesLine (const std::string &Word)
{
  return "bad level '" + Word +
         "': not a number, nor level names joined by ',' or '|': give ERROR, INIT, WARN, LOAD, FS, POOL,"
         " PAGE, INFO, DISPATCH, VARIABLE, BM, BLKIO, NET, UNDI, LOADFILE, EVENT, GCD, CACHE, VERBOSE (any case)";
}

TEST_F (QuorlaneSettingsTest, ArgumentsReadAsDebugMaskReadsThemAndRefuseWithOneLine)
{
  Qs::Options Opts = Parse ({ "--baud", "19200", "--level", "0x80000046", "--nvram", "/x" });
  EXPECT_TRUE (Opts.SetLevel && Opts.SetBaud);
  EXPECT_EQ (Opts.Level, 0x80000046u);
  EXPECT_EQ (Opts.BaudBits, 2);
  EXPECT_EQ (Opts.Kind, Qs::Backend::Nvram);
  EXPECT_EQ (Opts.Path, "/x");
  Opts = Parse ({ "--level", "70" });
  EXPECT_TRUE (Opts.SetLevel && !Opts.SetBaud && Opts.Path.empty ());
  EXPECT_EQ (Opts.Level, 70u);
  Opts = Parse ({});
  EXPECT_FALSE (Opts.SetLevel || Opts.SetBaud || Opts.RepairChecksum);

  struct {
    std::vector<std::string> Args;
    std::string              Line;
  } const Refused[] = {
    { { "--baud", "38400" }, "unknown baud rate '38400': give 115200, 57600, 19200 or 9600" },
    { { "--baud", "" }, "unknown baud rate '': give 115200, 57600, 19200 or 9600" },
    { { "--baud", "0x1C200" }, "unknown baud rate '0x1C200': give 115200, 57600, 19200 or 9600" },
    { { "--baud", "0115200" }, "unknown baud rate '0115200': give 115200, 57600, 19200 or 9600" },
    { { "--level", "0x100000000" }, "bad level '0x100000000': give 0x-prefixed hex or decimal, at most 32 bits" },
    { { "--level", "-1" }, "bad level '-1': give 0x-prefixed hex or decimal, at most 32 bits" },
    { { "--level", "0x80000042,ERROR" },
      "bad level '0x80000042,ERROR': give 0x-prefixed hex or decimal, at most 32 bits" },
    { { "--level", "ERROR,0x40" }, BadNamesLine ("ERROR,0x40") },
    { { "--level", "ERROR,,WARN" }, BadNamesLine ("ERROR,,WARN") },
    { { "--level", "ERROR|" }, BadNamesLine ("ERROR|") },
    { { "--level", "DEBUG_ERROR" }, BadNamesLine ("DEBUG_ERROR") },
    { { "--level", "ERRORS" }, BadNamesLine ("ERRORS") },
    { { "--level", "1", "--level", "2" }, "--level given twice" },
    { { "--baud", "9600", "--baud", "9600" }, "--baud given twice" },
    { { "--nvram", "a", "--nvram", "a" }, "--nvram given twice" },
    { { "--repair-checksum", "--nvram", "a", "--repair-checksum" }, "--repair-checksum given twice" },
    { { "--level", "1", "extra" },
      "unexpected argument 'extra'; usage: QuorlaneSettings [--level N] [--baud R] [--nvmem PATH | --nvram PATH] "
      "[--repair-checksum]" },
    { { "--baud" }, "--baud needs a value" },
    { { "--nvmem", "a", "--nvram", "b" }, "give one of --nvmem and --nvram, once" },
    { { "--nvmem", "" }, "--nvmem needs a path" },
    { { "--nvmem", "a", "--repair-checksum" }, "--repair-checksum is for /dev/nvram only: nvmem has no checksum" },
    { { "-level", "1" },
      "unknown option '-level'; usage: QuorlaneSettings [--level N] [--baud R] [--nvmem PATH | --nvram PATH] "
      "[--repair-checksum]" },
  };
  for (const auto &Case : Refused) {
    std::string Line;
    EXPECT_FALSE (Qs::ParseArgs (Case.Args, &Opts, &Line)) << Case.Line;
    EXPECT_EQ (Line, Case.Line);
  }
}

// Only the five bytes change, and of 0x6F only bits 2:1; the file is the
// nvmem image at its real size.
TEST_F (QuorlaneSettingsTest, WritesOnlyTheLevelBytesAndTheBaudBits)
{
  struct {
    std::vector<std::string> Args;
    uint8_t                  Baud;
    Bytes                    Level;  // empty: unchanged
    const char              *Line;
  } const Cases[] = {
    { { "--level", "0x80000046" }, 0xF9, { 0x46, 0x00, 0x00, 0x80 }, nullptr },
    { { "--baud", "57600" }, 0xFB, {}, nullptr },
    { { "--baud", "9600", "--level", "0" }, 0xFF, { 0, 0, 0, 0 }, "Next boot: level 0x00000000  baud 9600\n" },
    { { "--level", "4294967295", "--baud", "115200" },
      0xF9,
      { 0xFF, 0xFF, 0xFF, 0xFF },
      "Next boot: level 0xFFFFFFFF (ERROR INIT WARN LOAD FS POOL PAGE INFO DISPATCH VARIABLE BM BLKIO NET UNDI "
      "LOADFILE EVENT GCD"
      " CACHE VERBOSE)  baud 115200\n" },
    // By name, in any case, joined by ',' or '|'; bits without a name stay in the number.
    { { "--level", "ERROR,WARN,INFO" },
      0xF9,
      { 0x42, 0x00, 0x00, 0x80 },
      "Next boot: level 0x80000042 (ERROR WARN INFO)  baud 115200\n" },
    { { "--level", "info|Error|warn,verbose" },
      0xF9,
      { 0x42, 0x00, 0x40, 0x80 },
      "Next boot: level 0x80400042 (ERROR WARN INFO VERBOSE)  baud 115200\n" },
    { { "--level", "0x00000A00" }, 0xF9, { 0x00, 0x0A, 0x00, 0x00 }, "Next boot: level 0x00000A00  baud 115200\n" },
    { { "--level", "0x40000401" },
      0xF9,
      { 0x01, 0x04, 0x00, 0x40 },
      "Next boot: level 0x40000401 (INIT BM)  baud 115200\n" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Args[0] + " " + Case.Args[1]);
    const Bytes Before = BoardImage (kNvmemSize);
    WriteFile (Env.NvmemPath, Before);
    ASSERT_EQ (RunWith (Case.Args), Qs::kExitOk) << Error;
    Bytes Expected      = Before;
    Expected[At (0x6F)] = Case.Baud;
    for (size_t Byte = 0; Byte < Case.Level.size (); Byte++) {
      Expected[At (0x7A) + Byte] = Case.Level[Byte];
    }

    EXPECT_EQ (ReadFile (Env.NvmemPath), Expected);
    if (Case.Line != nullptr) {
      EXPECT_EQ (Output, std::string (Case.Line) + "CMOS through nvmem " + Env.NvmemPath + "\n");
    }
  }
}

TEST_F (QuorlaneSettingsTest, ShowsWhatCmosHoldsAndWritesNothing)
{
  Bytes Image      = BoardImage (kNvmemSize);
  Image[At (0x6F)] = 0x0C;  // only bits 2:1 count: 19200
  Image[At (0x7A)] = 0x44;
  Image[At (0x7B)] = 0x00;
  Image[At (0x7C)] = 0x00;
  Image[At (0x7D)] = 0x80;
  WriteFile (Env.NvmemPath, Image);
  EXPECT_EQ (RunWith ({}), Qs::kExitOk) << Error;
  EXPECT_EQ (Output,
             "Next boot: level 0x80000044 (ERROR LOAD INFO)  baud 19200\nCMOS through nvmem " + Env.NvmemPath + "\n");
  EXPECT_EQ (ReadFile (Env.NvmemPath), Image);
}

// The default interfaces: root only, nvmem first, then /dev/nvram, else a
// line that names what would give one.
TEST_F (QuorlaneSettingsTest, DefaultInterfacesNeedRootAndComeInOrder)
{
  EXPECT_EQ (RunWith ({}), Qs::kExitFailure);
  EXPECT_EQ (Error, "no CMOS interface: " + Env.NvmemPath +
                      " needs a kernel with CONFIG_RTC_NVMEM (Debian's full linux-image-*-amd64 flavour), " +
                      Env.NvramPath + " needs module nvram (modprobe nvram)");

  Bytes Nvram = BoardImage (kNvramSize);
  SetPcChecksum (&Nvram);
  WriteFile (Env.NvramPath, Nvram);
  EXPECT_EQ (RunWith ({}), Qs::kExitOk) << Error;
  EXPECT_NE (Output.find ("CMOS through nvram " + Env.NvramPath), std::string::npos) << Output;

  const Bytes Nvmem = BoardImage (kNvmemSize);
  WriteFile (Env.NvmemPath, Nvmem);
  EXPECT_EQ (RunWith ({ "--baud", "19200" }), Qs::kExitOk) << Error;
  EXPECT_NE (Output.find ("CMOS through nvmem " + Env.NvmemPath), std::string::npos) << Output;
  EXPECT_EQ (ReadFile (Env.NvramPath), Nvram);

  Env.EffectiveUid = 1000;
  const Bytes Set  = ReadFile (Env.NvmemPath);
  EXPECT_EQ (RunWith ({ "--level", "1" }), Qs::kExitFailure);
  EXPECT_EQ (Error, "must run as root: the kernel's CMOS interfaces (" + Env.NvmemPath + ", " + Env.NvramPath +
                      ") are root's");
  EXPECT_EQ (ReadFile (Env.NvmemPath), Set);
  EXPECT_EQ (ReadFile (Env.NvramPath), Nvram);

  // A path the user names is opened with the user's rights: no root check.
  EXPECT_EQ (RunWith ({ "--nvmem", Env.NvmemPath, "--level", "0x46" }), Qs::kExitOk) << Error;
  EXPECT_EQ (ReadFile (Env.NvmemPath)[At (0x7A)], 0x46);
}

// --repair-checksum with no path given, on a kernel whose default interface
// is nvmem: refused before any ioctl, with the reason, nothing written.
TEST_F (QuorlaneSettingsTest, RepairChecksumOnTheDefaultNvmemIsRefusedWithTheReason)
{
  const Bytes Nvmem = BoardImage (kNvmemSize);
  WriteFile (Env.NvmemPath, Nvmem);
  bool Asked         = false;
  Env.Io.SetChecksum = [&] (int) {
    Asked = true;
    return 0;
  };
  EXPECT_EQ (RunWith ({ "--repair-checksum", "--level", "1" }), Qs::kExitFailure);
  EXPECT_EQ (Error, "--repair-checksum is for /dev/nvram only, and " + Env.NvmemPath + " is nvmem (no checksum)");
  EXPECT_FALSE (Asked);
  EXPECT_EQ (ReadFile (Env.NvmemPath), Nvmem);
}

TEST_F (QuorlaneSettingsTest, NvramRefusesUntilItsChecksumHoldsAndRepairsOnlyWhenAsked)
{
  Env.Io           = NvramStandIn ();
  Bytes Image      = BoardImage (kNvramSize);
  Image[At (0x2E)] = Image[At (0x2F)] = 0;  // as QEMU leaves them
  WriteFile (Env.NvramPath, Image);

  EXPECT_EQ (RunWith ({ "--nvram", Env.NvramPath, "--level", "0x46" }), Qs::kExitFailure);
  EXPECT_EQ (Error.find ("read of CMOS 0x6F..0x7D through " + Env.NvramPath +
                         " failed: Input/output error (the nvram driver refuses"),
             0u)
    << Error;
  EXPECT_NE (Error.find ("--repair-checksum"), std::string::npos) << Error;
  EXPECT_EQ (ReadFile (Env.NvramPath), Image);

  EXPECT_EQ (RunWith ({ "--nvram", Env.NvramPath, "--level", "0x46", "--repair-checksum" }), Qs::kExitOk) << Error;
  Bytes Expected = Image;
  SetPcChecksum (&Expected);
  Expected[At (0x7A)] = 0x46;
  Expected[At (0x7B)] = Expected[At (0x7C)] = Expected[At (0x7D)] = 0;
  EXPECT_EQ (ReadFile (Env.NvramPath), Expected);

  // Checksum holding: no repair needed, nothing but the baud bits changes.
  EXPECT_EQ (RunWith ({ "--nvram", Env.NvramPath, "--baud", "57600" }), Qs::kExitOk) << Error;
  Expected[At (0x6F)] = 0xFB;
  EXPECT_EQ (ReadFile (Env.NvramPath), Expected);
}

// A write that fails or comes up short, or bytes that do not read back,
// leave the file exactly as it was found.
TEST_F (QuorlaneSettingsTest, AFailedChangeLeavesTheBytesAsFound)
{
  struct Fault {
    const char *Name;
    unsigned    Index;     // the CMOS index of the write that misbehaves
    ssize_t     Written;   // bytes it really writes; -1: none, EIO
    ssize_t     Reported;  // what it returns
    const char *Line;
  };
  const Fault Faults[] = {
    { "level write short", 0x7A, 2, 2,
      "short write of CMOS 0x7A..0x7D through %s: 2 of 4 bytes; the bytes found were put back" },
    { "level write fails", 0x7A, -1, -1,
      "write of CMOS 0x7A..0x7D through %s failed: Input/output error; the bytes found were put back" },
    { "baud write fails", 0x6F, -1, -1, "write of CMOS 0x6F through %s failed: Input/output error" },
    { "level not kept", 0x7A, 0, 4,
      "CMOS did not keep the settings: %s reads level 0x00000000 baud byte 0xFB, wrote level 0x80000046 baud byte "
      "0xFB; the bytes found were put back" },
    { "baud not kept", 0x6F, 0, 1,
      "CMOS did not keep the settings: %s reads level 0x80000046 baud byte 0xF9, wrote level 0x80000046 baud byte "
      "0xFB; the bytes found were put back" },
  };
  for (const Fault &F : Faults) {
    SCOPED_TRACE (F.Name);
    Bytes Before      = BoardImage (kNvmemSize);
    Before[At (0x7A)] = Before[At (0x7B)] = Before[At (0x7C)] = Before[At (0x7D)] = 0;
    WriteFile (Env.NvmemPath, Before);
    bool Struck    = false;
    Env.Io         = Qs::SystemIo ();
    Env.Io.WriteAt = [&] (int Fd, const void *Buffer, size_t Length, off_t Offset) -> ssize_t {
      if (Struck || Offset != (off_t)At (F.Index)) {
        return pwrite (Fd, Buffer, Length, Offset);
      }

      Struck = true;  // the putting back goes through
      if (F.Written < 0) {
        errno = EIO;
        return -1;
      }

      EXPECT_EQ (pwrite (Fd, Buffer, (size_t)F.Written, Offset), F.Written);
      return F.Reported;
    };

    EXPECT_EQ (RunWith ({ "--nvmem", Env.NvmemPath, "--baud", "57600", "--level", "0x80000046" }), Qs::kExitFailure);
    char Line[400];
    std::snprintf (Line, sizeof (Line), F.Line, Env.NvmemPath.c_str ());
    EXPECT_EQ (Error, Line);
    EXPECT_EQ (ReadFile (Env.NvmemPath), Before);
    EXPECT_TRUE (Output.empty ()) << Output;
  }
}

// The read-back itself fails after both writes went through: what was found
// goes back, and the line says so.
TEST_F (QuorlaneSettingsTest, AFailedReadBackPutsTheBytesBack)
{
  const Bytes Before = BoardImage (kNvmemSize);
  WriteFile (Env.NvmemPath, Before);
  unsigned Reads = 0;
  Env.Io.ReadAt  = [&] (int Fd, void *Buffer, size_t Length, off_t Offset) -> ssize_t {
    if (++Reads == 2) {
      errno = EIO;
      return -1;
    }

    return pread (Fd, Buffer, Length, Offset);
  };
  EXPECT_EQ (RunWith ({ "--nvmem", Env.NvmemPath, "--baud", "57600", "--level", "0x80000046" }), Qs::kExitFailure);
  EXPECT_EQ (Error, "read of CMOS 0x6F..0x7D through " + Env.NvmemPath +
                      " failed: Input/output error; the bytes found were put back");
  EXPECT_EQ (Reads, 2u);
  EXPECT_EQ (ReadFile (Env.NvmemPath), Before);
  EXPECT_TRUE (Output.empty ()) << Output;
}

// A regular file is taken only at its interface's size: any other file
// named by mistake (a copy of /etc/services, the other interface's
// stand-in, one cut inside the level bytes) is refused and left as it is.
TEST_F (QuorlaneSettingsTest, ARegularFileOfAnotherSizeIsNoInterface)
{
  struct {
    const char *Option;
    size_t      Size;
    const char *Says;
  } const Cases[] = {
    { "--nvmem", 0x70 - Qs::kFirstIndex, "98 bytes, where the nvmem interface has 242 (CMOS 0x0E..0xFF)" },
    { "--nvmem", 12813, "12813 bytes, where the nvmem interface has 242 (CMOS 0x0E..0xFF)" },
    { "--nvmem", kNvramSize, "114 bytes, where the nvmem interface has 242 (CMOS 0x0E..0xFF)" },
    { "--nvram", kNvmemSize, "242 bytes, where the nvram interface has 114 (CMOS 0x0E..0x7F)" },
    { "--nvram", 0, "0 bytes, where the nvram interface has 114 (CMOS 0x0E..0x7F)" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (std::string (Case.Option) + " " + std::to_string (Case.Size));
    const std::string Path  = Dir + "/file";
    const Bytes       Found = BoardImage (Case.Size);
    WriteFile (Path, Found);
    for (const std::vector<std::string> &Args :
         { std::vector<std::string> { Case.Option, Path, "--level", "0x80000042", "--baud", "9600" },
           std::vector<std::string> { Case.Option, Path } })
    {
      EXPECT_EQ (RunWith (Args), Qs::kExitFailure);
      EXPECT_EQ (Error, Path + ": not a CMOS interface: a regular file of " + Case.Says);
      EXPECT_EQ (Output, "");
    }

    EXPECT_EQ (ReadFile (Path), Found);
  }
}

// A device that gives fewer bytes than asked: one line, nothing changed.
TEST_F (QuorlaneSettingsTest, AShortReadIsOneLine)
{
  const Bytes Before = BoardImage (kNvmemSize);
  WriteFile (Env.NvmemPath, Before);
  Env.Io.ReadAt = [] (int Fd, void *Buffer, size_t, off_t Offset) { return pread (Fd, Buffer, 1, Offset); };
  EXPECT_EQ (RunWith ({ "--nvmem", Env.NvmemPath, "--level", "1" }), Qs::kExitFailure);
  EXPECT_EQ (Error, "short read of CMOS 0x6F..0x7D through " + Env.NvmemPath + ": 1 of 15 bytes");
  EXPECT_EQ (ReadFile (Env.NvmemPath), Before);
}

// The real program: exit statuses, one line on stderr, stdout for the settings.
struct Result {
  int         Status;
  std::string Out;
  std::string Err;
};

Result
RunBinary (const std::string &Dir, const std::string &Prefix, const std::string &Args)
{
  const std::string Command = Prefix + QUORLANE_SETTINGS_BINARY " " + Args + " >" + Dir + "/out 2>" + Dir + "/err";
  int               Raw     = std::system (Command.c_str ());
  auto              Text    = [] (const std::string &Path) {
    Bytes Data = ReadFile (Path);
    return std::string (Data.begin (), Data.end ());
  };
  return { WIFEXITED (Raw) ? WEXITSTATUS (Raw) : -1, Text (Dir + "/out"), Text (Dir + "/err") };
}

TEST_F (QuorlaneSettingsTest, TheProgramExitsNonZeroWithOneLine)
{
  const Bytes Before = BoardImage (kNvmemSize);
  WriteFile (Env.NvmemPath, Before);
  const std::string Nvmem = "--nvmem " + Env.NvmemPath;

  Result R = RunBinary (Dir, "", Nvmem + " --level 0x80000046 --baud 19200");
  EXPECT_EQ (R.Status, 0) << R.Err;
  EXPECT_EQ (R.Out, "Next boot: level 0x80000046 (ERROR WARN LOAD INFO)  baud 19200\nCMOS through nvmem " +
                      Env.NvmemPath + "\n");
  EXPECT_EQ (R.Err, "");
  const Bytes Set = ReadFile (Env.NvmemPath);
  EXPECT_NE (Set, Before);

  struct {
    std::string Args;
    int         Status;
    std::string Line;
  } const Cases[] = {
    { Nvmem + " --baud 38400", 2, "QuorlaneSettings: unknown baud rate '38400': give 115200, 57600, 19200 or 9600\n" },
    { Nvmem + " --level 0xZZ --baud 9600", 2,
      "QuorlaneSettings: bad level '0xZZ': give 0x-prefixed hex or decimal, at most 32 bits\n" },
    { "--nvmem " + Dir + "/absent --level 1", 1,
      "QuorlaneSettings: cannot open " + Dir + "/absent: No such file or directory\n" },
  };
  for (const auto &Case : Cases) {
    R = RunBinary (Dir, "", Case.Args);
    EXPECT_EQ (R.Status, Case.Status) << Case.Args;
    EXPECT_EQ (R.Err, Case.Line);
    EXPECT_EQ (R.Out, "");
  }

  EXPECT_EQ (ReadFile (Env.NvmemPath), Set);
}

// The real uid check: as root here, the test drops to nobody for the run.
TEST_F (QuorlaneSettingsTest, TheProgramRefusesTheDefaultInterfacesToOthersThanRoot)
{
  const std::string Prefix = geteuid () == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  Result            R      = RunBinary (Dir, Prefix, "--level 1");
  EXPECT_EQ (R.Status, 1);
  EXPECT_EQ (R.Err, std::string ("QuorlaneSettings: must run as root: the kernel's CMOS interfaces (") +
                      Qs::kNvmemPath + ", " + Qs::kNvramPath + ") are root's\n");

  // A file the user may write, named with --nvmem: the kernel's permissions
  // decide, not the uid.
  WriteFile (Env.NvmemPath, BoardImage (kNvmemSize));
  ASSERT_EQ (chmod (Dir.c_str (), 0711), 0);
  ASSERT_EQ (chmod (Env.NvmemPath.c_str (), 0666), 0);
  R = RunBinary (Dir, Prefix, "--nvmem " + Env.NvmemPath + " --level 0x80000046");
  EXPECT_EQ (R.Status, 0) << R.Err;
  EXPECT_EQ (R.Out, "Next boot: level 0x80000046 (ERROR WARN LOAD INFO)  baud 115200\nCMOS through nvmem " +
                      Env.NvmemPath + "\n");
  EXPECT_EQ (ReadFile (Env.NvmemPath)[At (0x7D)], 0x80);
}

// Only a regular file or a character device is a CMOS interface; a FIFO is
// refused at once, not waited on (the run is cut short at 10 s).
TEST_F (QuorlaneSettingsTest, TheProgramRefusesWhatIsNoCmosInterfaceWithoutWaiting)
{
  const std::string Fifo = Dir + "/fifo";
  ASSERT_EQ (mkfifo (Fifo.c_str (), 0600), 0);
  const std::string NotAnInterface =
    ": not a CMOS interface: the nvmem file is a regular file and /dev/nvram a character device\n";
  struct {
    std::string Args;
    std::string Line;
  } const Cases[] = {
    { "--nvmem " + Fifo, Fifo + NotAnInterface },
    { "--nvmem " + Fifo + " --level 1", Fifo + NotAnInterface },
    { "--nvram " + Fifo + " --baud 9600", Fifo + NotAnInterface },
    { "--nvmem " + Dir, Dir + NotAnInterface },
    { "--nvmem " + Dir + " --level ERROR", "cannot open " + Dir + ": Is a directory\n" },
  };
  for (const auto &Case : Cases) {
    Result R = RunBinary (Dir, "timeout 10 ", Case.Args);
    EXPECT_EQ (R.Status, 1) << Case.Args;
    EXPECT_EQ (R.Err, "QuorlaneSettings: " + Case.Line);
    EXPECT_EQ (R.Out, "");
  }
}

// Settings shown to nobody are no success: stdout that cannot take them is
// exit 1 with the reason, and a change, which is made all the same, is said
// on stderr with the settings it left (exit 1 is otherwise "nothing changed").
TEST_F (QuorlaneSettingsTest, TheProgramFailsWhenItsOutputIsLost)
{
  WriteFile (Env.NvmemPath, BoardImage (kNvmemSize));
  const std::string Lost = "QuorlaneSettings: cannot write standard output: No space left on device";
  struct {
    std::string Args;
    std::string Line;
  } const Cases[] = {
    { "", Lost + "\n" },
    { " --level ERROR --baud 57600",
      Lost + "; the change was made all the same: Next boot: level 0x80000000 (ERROR)  baud 57600\n" },
  };
  for (const auto &Case : Cases) {
    const std::string Command =
      QUORLANE_SETTINGS_BINARY " --nvmem " + Env.NvmemPath + Case.Args + " >/dev/full 2>" + Dir + "/err";
    const int Raw = std::system (Command.c_str ());
    EXPECT_TRUE (WIFEXITED (Raw) && WEXITSTATUS (Raw) == 1) << Case.Args;
    const Bytes Err = ReadFile (Dir + "/err");
    EXPECT_EQ (std::string (Err.begin (), Err.end ()), Case.Line);
  }

  EXPECT_EQ (ReadFile (Env.NvmemPath)[At (0x7D)], 0x80);
}

}  // namespace
