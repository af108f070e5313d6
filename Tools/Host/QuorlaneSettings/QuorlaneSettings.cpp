// QuorlaneSettings' library part: arguments, the choice of CMOS interface,
// and the read, change and read-back of the five bytes.
#include "QuorlaneSettings.h"

#include <SettingsWords.h>

#include <fcntl.h>
#include <linux/nvram.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QuorlaneSettings {

namespace {

using QuorlaneCmos::BaudBits;
using QuorlaneCmos::BaudByte;
using QuorlaneCmos::LevelBytes;

// One read covers the baud byte and the level bytes: CMOS 0x6F..0x7D.
constexpr unsigned kWindowFirst  = BaudByte;
// 0x7D - 0x6F + 1 is 15 bytes: the baud byte at place 0 and the level at 11 to 14. The ten between
// are read along with them but not written.
constexpr unsigned kWindowLength = LevelBytes[3] - BaudByte + 1;
constexpr unsigned kBaudAt       = BaudByte - kWindowFirst;
constexpr unsigned kLevelAt      = LevelBytes[0] - kWindowFirst;
static_assert (LevelBytes[1] == LevelBytes[0] + 1 && LevelBytes[2] == LevelBytes[0] + 2 &&
                 LevelBytes[3] == LevelBytes[0] + 3,
               "the level bytes are adjacent: one write");
// Device subtracts kFirstIndex from a CMOS index to get the file offset, so the window must not
// begin below it.
static_assert (kWindowFirst > kFirstIndex && kLevelAt > kBaudAt, "window layout");

using Window = std::array<uint8_t, kWindowLength>;

constexpr const char *kUsage =
  "QuorlaneSettings [--level N] [--baud R] [--nvmem PATH | --nvram PATH] [--repair-checksum]";

// Digits is the least number of hex digits, filled up with zeros: Hex (0x6F, 2) gives "0x6F", Hex
// (0x42, 8) gives "0x00000042".
std::string
Hex (unsigned Value, int Digits)
{
  char Text[16];
  std::snprintf (Text, sizeof (Text), "0x%0*X", Digits, Value);
  return Text;
}

const char *
BackendName (Backend Kind)
{
  return Kind == Backend::Nvmem ? "nvmem" : "nvram";
}

// An open interface file; closed when it goes out of scope.
class Device {
public:
  // Io is kept by reference, so the DeviceIo passed in must outlive the Device; Run passes Env.Io,
  // which its caller owns.
  Device (Backend Kind, std::string Path, const DeviceIo &Io) : mKind (Kind), mPath (std::move (Path)), mIo (Io) {}
  // Two copies would hold one descriptor and both close it.
  Device (const Device &)            = delete;
  Device &operator= (const Device &) = delete;
  ~Device ()
  {
    // This also serves Open: a check there that fails after open () just returns and leaves the
    // descriptor to be closed here.
    if (mFd >= 0) {
      close (mFd);
    }
  }

  // Must succeed before Read, Write or RepairChecksum is called. The checks use fstat on the open
  // descriptor, so they judge the very file that will be read and written, whatever the path names
  // later.
  bool Open (bool Write, std::string *Error)
  {
    // O_NONBLOCK: a FIFO named by mistake must be refused, not wait for a
    // writer; both real interfaces are a regular file or a character device.
    mFd = open (mPath.c_str (), (Write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (mFd < 0) {
      // Saved at once, since building the message may change errno before it is tested below.
      int Code = errno;
      *Error   = "cannot open " + mPath + ": " + std::strerror (Code);
      if (Code == EACCES || Code == EPERM) {
        *Error += " (the kernel's CMOS interfaces are root's)";
      }

      return false;
    }

    struct stat Info {};
    if (fstat (mFd, &Info) != 0) {
      *Error = "cannot open " + mPath + ": " + std::strerror (errno);
      return false;
    }

    if (!S_ISREG (Info.st_mode) && !S_ISCHR (Info.st_mode)) {
      *Error = mPath + ": not a CMOS interface: the nvmem file is a regular file and /dev/nvram a character device";
      return false;
    }

    // Only a regular file's size is compared, as st_size says nothing about a character device. A
    // regular file of the right size passes for either kind.
    const size_t Expected = mKind == Backend::Nvmem ? kNvmemSize : kNvramSize;
    if (S_ISREG (Info.st_mode) && (uintmax_t)Info.st_size != Expected) {
      *Error = mPath + ": not a CMOS interface: a regular file of " + std::to_string ((uintmax_t)Info.st_size) +
               " bytes, where the " + BackendName (mKind) + " interface has " + std::to_string (Expected) + " (CMOS " +
               Hex (kFirstIndex, 2) + ".." + Hex (kFirstIndex + (unsigned)Expected - 1, 2) + ")";
      return false;
    }

    // O_NONBLOCK was for the open alone. Now that the file's type is known it is taken off again,
    // with the other flags kept, so that later reads and writes are ordinary blocking ones.
    const int Flags = fcntl (mFd, F_GETFL);
    if (Flags < 0 || fcntl (mFd, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
      *Error = "cannot open " + mPath + ": " + std::strerror (errno);
      return false;
    }

    return true;
  }

  // Length bytes from CMOS Index on; one line in Error unless all came.
  bool Read (unsigned Index, uint8_t *Buffer, size_t Length, std::string *Error)
  {
    // Should ReadAt fail without setting errno, the message must not show a code left by an
    // earlier call.
    errno = 0;
    // Offset 0 in the file is CMOS kFirstIndex, hence the subtraction.
    return Complete ("read", Index, mIo.ReadAt (mFd, Buffer, Length, Index - kFirstIndex), Length, Error);
  }

  // *Touched: some of the bytes may have reached CMOS.
  bool Write (unsigned Index, const uint8_t *Buffer, size_t Length, bool *Touched, std::string *Error)
  {
    errno        = 0;
    // A short write, say 2 of the 4 level bytes, sets *Touched and still fails in Complete, which
    // tells Run to put the old bytes back. A flag once set stays set; a result of 0 or -1 does not
    // set it.
    ssize_t Done = mIo.WriteAt (mFd, Buffer, Length, Index - kFirstIndex);
    *Touched     = *Touched || Done > 0;
    return Complete ("write", Index, Done, Length, Error);
  }

  // The nvram driver's own request, which nvmem does not have: Run turns the nvmem interface away
  // before it gets here.
  bool RepairChecksum (std::string *Error)
  {
    if (mIo.SetChecksum (mFd) != 0) {
      *Error = "NVRAM_SETCKS on " + mPath + " failed: " + std::strerror (errno);
      return false;
    }

    return true;
  }

  std::string Describe () const { return std::string ("CMOS through ") + BackendName (mKind) + " " + mPath; }

private:
  // Judges the result of each read and write: the full length is success, a negative result an
  // error explained by errno, and a lesser count a short transfer. The message names the CMOS
  // bytes meant, such as 0x7A..0x7D for four and 0x6F for one.
  bool Complete (const char *What, unsigned Index, ssize_t Done, size_t Length, std::string *Error) const
  {
    if (Done == (ssize_t)Length) {
      return true;
    }

    std::string Bytes = "CMOS " + Hex (Index, 2) + (Length > 1 ? ".." + Hex (Index + (unsigned)Length - 1, 2) : "");
    *Error            = Done < 0 ? Failure (What, Bytes, errno) : Short (What, Bytes, Done, Length);
    return false;
  }

  std::string Failure (const char *What, const std::string &Bytes, int Code) const
  {
    std::string Line = std::string (What) + " of " + Bytes + " through " + mPath + " failed: " + std::strerror (Code);
    // EIO from the nvram driver needs more than strerror's words, as its cause is the checksum and
    // not the bytes asked for.
    if (mKind == Backend::Nvram && Code == EIO) {
      Line += " (the nvram driver refuses every access unless CMOS 0x2E/0x2F hold the checksum of 0x10..0x2D;"
              " QEMU leaves them 0. Use the nvmem interface (CONFIG_RTC_NVMEM), or --repair-checksum to rewrite"
              " those two bytes: on a real board they may be the firmware's own)";
    }

    return Line;
  }

  std::string Short (const char *What, const std::string &Bytes, ssize_t Done, size_t Length) const
  {
    return "short " + std::string (What) + " of " + Bytes + " through " + mPath + ": " + std::to_string (Done) +
           " of " + std::to_string (Length) + " bytes";
  }

  Backend         mKind;
  std::string     mPath;
  const DeviceIo &mIo;
  int             mFd = -1;
};

bool
FileExists (const std::string &Path)
{
  // F_OK asks only whether the file is there; whether it can be opened is for Device::Open to find
  // out and explain.
  return access (Path.c_str (), F_OK) == 0;
}

// The interface to use, or one line saying why there is none.
bool
ChooseBackend (const Options &Opts, const Environment &Env, Backend *Kind, std::string *Path, std::string *Error)
{
  // A path from the command line wins and skips the root test below, so a file the user may open
  // works without root.
  if (!Opts.Path.empty ()) {
    *Kind = Opts.Kind;
    *Path = Opts.Path;
    return true;
  }

  if (Env.EffectiveUid != 0) {
    *Error = "must run as root: the kernel's CMOS interfaces (" + Env.NvmemPath + ", " + Env.NvramPath + ") are root's";
    return false;
  }

  // The nvmem file is preferred, and its presence settles the choice: if it then cannot be opened,
  // /dev/nvram is not tried in its place.
  if (FileExists (Env.NvmemPath)) {
    *Kind = Backend::Nvmem;
    *Path = Env.NvmemPath;
    return true;
  }

  if (FileExists (Env.NvramPath)) {
    *Kind = Backend::Nvram;
    *Path = Env.NvramPath;
    return true;
  }

  *Error = "no CMOS interface: " + Env.NvmemPath +
           " needs a kernel with CONFIG_RTC_NVMEM (Debian's full linux-image-*-amd64 flavour), " + Env.NvramPath +
           " needs module nvram (modprobe nvram)";
  return false;
}

std::string
SettingsLine (const Window &Bytes)
{
  const UINT32 Level = SettingsWords::LevelOf (&Bytes[kLevelAt]);
  // Room for the level names and 96 characters for the rest; snprintf would cut a longer line
  // short, not run past the end.
  char         Line[96 + sizeof (SettingsWords::LevelNamesText)];
  std::snprintf (Line, sizeof (Line), SETTINGS_WORDS_NEXT_BOOT_FORMAT ("%s"), Level,
                 SettingsWords::LevelNamesOf (Level).Text, SettingsWords::BaudRateOf (Bytes[kBaudAt]));
  return Line;
}

}  // namespace

// The real system calls behind Device. pread and pwrite take the offset with each call, so there
// is no file position to reset between the read, the writes and the read-back.
DeviceIo
SystemIo ()
{
  return DeviceIo {
    [] (int Fd, void *Buffer, size_t Length, off_t Offset) { return pread (Fd, Buffer, Length, Offset); },
    [] (int Fd, const void *Buffer, size_t Length, off_t Offset) { return pwrite (Fd, Buffer, Length, Offset); },
    [] (int Fd) { return ioctl (Fd, NVRAM_SETCKS); },
  };
}

// Works on a local Result and copies it to *Parsed after the last check, so a refused command line
// leaves the caller's options as they were.
CommandLine::Parsed
ParseArgs (const std::vector<std::string> &Args, Options *Parsed)
{
  CommandLine::Command Cmd ("QuorlaneSettings", "the board's next-boot debug level and baud rate, in CMOS", kUsage);
  CLI::App            &App = Cmd.App ();
  std::string          Level, Baud, Nvmem, Nvram;
  Options              Result;
  const CLI::Option   *LevelGiven = App
                                    .add_option ("--level", Level,
                                                 std::string ("next boot's level: 0x-prefixed hex, decimal, or names "
                                                              "joined by ',' or '|' (") +
                                                   SettingsWords::LevelNameList + ")")
                                    ->type_name ("N");
  const CLI::Option *BaudGiven =
    App.add_option ("--baud", Baud, std::string ("next boot's rate: ") + SettingsWords::BaudRateList)->type_name ("R");
  const CLI::Option *NvmemGiven =
    App.add_option ("--nvmem", Nvmem, std::string ("the nvmem CMOS file to use (default ") + kNvmemPath + ")")
      ->type_name ("PATH");
  const CLI::Option *NvramGiven =
    App.add_option ("--nvram", Nvram, std::string ("the nvram device to use (default ") + kNvramPath + ")")
      ->type_name ("PATH");
  App.add_flag ("--repair-checksum", Result.RepairChecksum,
                "with /dev/nvram: rewrite CMOS 0x2E/0x2F (the PC checksum) first");
  App.footer ("No --level or --baud: show the settings. Exit status: 0 done, 1 failed (nothing changed, unless"
              " stderr says that only the report of the change was lost), 2 bad usage.");
  CommandLine::Parsed Outcome = Cmd.Parse (Args);
  if (!Outcome.Run) {
    return Outcome;
  }

  // The count tells whether the option was given. An empty --level thus goes to ReadLevel and does
  // not pass for a request to show the settings.
  if (LevelGiven->count () != 0) {
    switch (SettingsWords::ReadLevel (Level.c_str (), &Result.Level)) {
      case SettingsWords::LevelWord::Ok:
        break;
      case SettingsWords::LevelWord::BadNumber:
        return CommandLine::Usage (Cmd, "bad level '" + Level + "': give 0x-prefixed hex or decimal, at most 32 bits");
      case SettingsWords::LevelWord::BadName:
        return CommandLine::Usage (Cmd, "bad level '" + Level +
                                          "': not a number, nor level names joined by ',' or '|': give " +
                                          SettingsWords::LevelNameList + " (any case)");
    }

    // A flag of its own, because Level alone could not tell a request for 0 from no request.
    Result.SetLevel = true;
  }

  if (BaudGiven->count () != 0) {
    if (!SettingsWords::ParseBaudRate (Baud.c_str (), &Result.BaudBits)) {
      return CommandLine::Usage (Cmd, "unknown baud rate '" + Baud + "': give " + SettingsWords::BaudRateList);
    }

    Result.SetBaud = true;
  }

  if (NvmemGiven->count () != 0 && NvramGiven->count () != 0) {
    return CommandLine::Usage (Cmd, "give one of --nvmem and --nvram, once");
  }

  if (NvmemGiven->count () != 0 || NvramGiven->count () != 0) {
    Result.Kind = NvmemGiven->count () != 0 ? Backend::Nvmem : Backend::Nvram;
    Result.Path = NvmemGiven->count () != 0 ? Nvmem : Nvram;
    // Run takes an empty Path to mean that none was given and would choose an interface itself, so
    // an explicit empty path has to be refused here.
    if (Result.Path.empty ()) {
      return CommandLine::Usage (Cmd,
                                 std::string (Result.Kind == Backend::Nvmem ? "--nvmem" : "--nvram") + " needs a path");
    }
  }

  // Without a path the interface is not known yet, so this check covers only a named one; Run
  // repeats it once ChooseBackend has decided.
  if (Result.RepairChecksum && !Result.Path.empty () && Result.Kind != Backend::Nvram) {
    return CommandLine::Usage (Cmd, "--repair-checksum is for /dev/nvram only: nvmem has no checksum");
  }

  *Parsed = Result;
  return Outcome;
}

// Folds the outcome into a bool and one text. The result is false for help and version too, with
// their text in Error, since there is nothing to run then either.
bool
ParseArgs (const std::vector<std::string> &Args, Options *Parsed, std::string *Error)
{
  const CommandLine::Parsed Outcome = ParseArgs (Args, Parsed);
  if (!Outcome.Run) {
    *Error = Outcome.Text;
  }

  return Outcome.Run;
}

// Reads the window, writes the wanted bytes and reads them back. Output is set only on success; a
// failure after a write has reached CMOS also tries to restore what was found.
int
Run (const Options &Opts, const Environment &Env, std::string *Output, std::string *Error)
{
  Backend     Kind;
  std::string Path;
  if (!ChooseBackend (Opts, Env, &Kind, &Path, Error)) {
    return kExitFailure;
  }

  if (Opts.RepairChecksum && Kind != Backend::Nvram) {
    *Error = "--repair-checksum is for /dev/nvram only, and " + Path + " is nvmem (no checksum)";
    return kExitFailure;
  }

  // Write access is asked for only when something will be written, so showing the settings needs
  // no more than read access.
  bool   Change = Opts.SetLevel || Opts.SetBaud;
  Device Cmos (Kind, Path, Env.Io);
  if (!Cmos.Open (Change || Opts.RepairChecksum, Error)) {
    return kExitFailure;
  }

  // Comes before the first read, because the nvram driver refuses that read as long as the
  // checksum is wrong.
  if (Opts.RepairChecksum && !Cmos.RepairChecksum (Error)) {
    return kExitFailure;
  }

  Window Found;
  if (!Cmos.Read (kWindowFirst, Found.data (), Found.size (), Error)) {
    return kExitFailure;
  }

  if (!Change) {
    *Output = SettingsLine (Found) + Cmos.Describe () + "\n";
    return kExitOk;
  }

  Window Wanted = Found;
  // Wanted starts as a copy of the window, and the new baud byte is made from the byte found
  // together with the rate's bits, not from the rate alone.
  if (Opts.SetBaud) {
    Wanted[kBaudAt] = BaudBits.With (Found[kBaudAt], Opts.BaudBits);
  }

  if (Opts.SetLevel) {
    // The lowest byte goes first: level 0x80000042 is stored as 0x42, 0x00, 0x00, 0x80 in CMOS
    // 0x7A to 0x7D.
    for (unsigned Byte = 0; Byte < 4; Byte++) {
      Wanted[kLevelAt + Byte] = (uint8_t)(Opts.Level >> (8 * Byte));
    }
  }

  // Whatever fails once a byte may have been written, what was found goes back.
  bool BaudTouched  = false;
  bool LevelTouched = false;
  // Call this only after Error holds the first failure, since it appends to that line. Errors of
  // its own writes go to Ignored so they cannot replace the cause. If neither setting was touched,
  // it writes nothing and adds nothing.
  auto PutBack      = [&] () {
    std::string Ignored;
    bool        Again = false;
    bool        Back  = (!BaudTouched || Cmos.Write (BaudByte, &Found[kBaudAt], 1, &Again, &Ignored)) &&
                (!LevelTouched || Cmos.Write (LevelBytes[0], &Found[kLevelAt], 4, &Again, &Ignored));
    if (BaudTouched || LevelTouched) {
      *Error += Back ? "; the bytes found were put back"
                          : "; putting the bytes found back failed too: check CMOS 0x6F and 0x7A..0x7D";
    }
  };

  if (Opts.SetBaud && !Cmos.Write (BaudByte, &Wanted[kBaudAt], 1, &BaudTouched, Error)) {
    PutBack ();
    return kExitFailure;
  }

  // If this fails after the baud byte was written, BaudTouched is still set and PutBack restores
  // that byte as well, so that one setting is not left changed without the other.
  if (Opts.SetLevel && !Cmos.Write (LevelBytes[0], &Wanted[kLevelAt], 4, &LevelTouched, Error)) {
    PutBack ();
    return kExitFailure;
  }

  // A full count from the writes does not show that CMOS holds the values, so they are read again
  // before success is reported.
  Window Kept;
  if (!Cmos.Read (kWindowFirst, Kept.data (), Kept.size (), Error)) {
    PutBack ();
    return kExitFailure;
  }

  // Only the baud byte and the level are compared, as the bytes between them are not this
  // program's and may change meanwhile. A setting that was not asked for is compared with the
  // value found at the start.
  if (Kept[kBaudAt] != Wanted[kBaudAt] ||
      SettingsWords::LevelOf (&Kept[kLevelAt]) != SettingsWords::LevelOf (&Wanted[kLevelAt]))
  {
    *Error = "CMOS did not keep the settings: " + Path + " reads level " +
             Hex (SettingsWords::LevelOf (&Kept[kLevelAt]), 8) + " baud byte " + Hex (Kept[kBaudAt], 2) +
             ", wrote level " + Hex (SettingsWords::LevelOf (&Wanted[kLevelAt]), 8) + " baud byte " +
             Hex (Wanted[kBaudAt], 2);
    PutBack ();
    return kExitFailure;
  }

  *Output = SettingsLine (Kept) + Cmos.Describe () + "\n";
  return kExitOk;
}

// Parses and runs in one call. After a change it prints the report itself, because only then can
// it add to the error line that the change was made.
int
RunCommand (const std::vector<std::string> &Args, std::string *Output, std::string *Error)
{
  Options                   Opts;
  const CommandLine::Parsed Outcome = ParseArgs (Args, &Opts);
  if (!Outcome.Run) {
    (Outcome.Status == kExitOk ? *Output : *Error) = Outcome.Text;
    return Outcome.Status;
  }

  const Environment Env { (unsigned)geteuid () };
  const int         Status = Run (Opts, Env, Output, Error);
  // A failure or a mere display has no change to vouch for, so its text is left to the caller to
  // print.
  if (Status != kExitOk || !(Opts.SetLevel || Opts.SetBaud)) {
    return Status;
  }

  // A change made is in CMOS whatever becomes of its report: if stdout
  // cannot take the report, stderr says the change was made all the same.
  std::string Report;
  // The swap also empties *Output, so the caller does not print the report a second time.
  Report.swap (*Output);
  if (!CommandLine::WriteStandardOutput (Report, Error)) {
    *Error += "; the change was made all the same: " + Report.substr (0, Report.find ('\n'));
    return kExitFailure;
  }

  return Status;
}

}  // namespace QuorlaneSettings
