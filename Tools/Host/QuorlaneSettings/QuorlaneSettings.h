// QuorlaneSettings: the board's next-boot debug settings from Linux, in the
// same CMOS bytes the driver reads (Register/QuorlaneCmos.h): the debug
// print level in 0x7A..0x7D and the baud bits 2:1 of 0x6F.
//
//   QuorlaneSettings [--level N] [--baud R] [--nvmem PATH | --nvram PATH] [--repair-checksum]
//
// (-h/--help, --version and the exit statuses as every host tool has them,
// CommandLine.h.) No --level or --baud: show the settings. N is 0x-prefixed
// hex or decimal, at most 32 bits, or level names joined by ',' or '|'
// (ERROR,WARN,INFO is 0x80000042); R is 115200, 57600, 19200 or 9600 (the
// words DebugMask reads in the UEFI Shell, SettingsWords.h). The level is
// shown with the names of its bits: "level 0x80000042 (ERROR WARN INFO)".
//
// The kernel's CMOS interfaces, tried in this order (each at offset = CMOS
// index - 14):
//   nvmem       /sys/bus/nvmem/devices/cmos_nvram0/nvmem (CONFIG_RTC_NVMEM;
//               Debian's full linux-image-*-amd64 flavour); no checksum.
//   /dev/nvram  module nvram: refuses every access with EIO unless CMOS
//               0x2E/0x2F hold the PC checksum of 0x10..0x2D. --repair-checksum
//               rewrites them (NVRAM_SETCKS); on a real board those bytes may
//               be the firmware's own.
// Raw port access (/dev/port, ioperm) is never used: it bypasses the kernel's
// RTC lock and races its RTC driver.
//
// The default paths need root. A path given with --nvmem or --nvram is
// opened with the caller's own rights, so the kernel's permissions decide.
//
// A change reads the five bytes first, writes the baud byte (only bits 2:1
// changed) and the four level bytes in one write, and reads them back; any
// failure puts back what was already written. Every failure is one line.
// The settings line goes to stdout after the change: stdout that cannot
// take it is exit 1 all the same, with the line on stderr saying that the
// change was made and only its report was lost.
#ifndef QUORLANE_SETTINGS_H_
#define QUORLANE_SETTINGS_H_

#include <CommandLine.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QuorlaneSettings {

inline constexpr const char *kNvmemPath = "/sys/bus/nvmem/devices/cmos_nvram0/nvmem";
inline constexpr const char *kNvramPath = "/dev/nvram";

// CMOS index of offset 0 in both interfaces (the RTC's own registers come first).
inline constexpr unsigned kFirstIndex = 14;

// Each interface's size: the nvmem file covers CMOS 0x0E..0xFF, /dev/nvram
// 0x0E..0x7F. A regular file given for one (a stand-in, or the sysfs nvmem
// file itself) must have that size: any other is some other file.
inline constexpr size_t kNvmemSize = 0x100 - kFirstIndex;
inline constexpr size_t kNvramSize = 0x80 - kFirstIndex;

// Exit statuses.
inline constexpr int kExitOk      = CommandLine::kExitOk;
inline constexpr int kExitFailure = CommandLine::kExitFailure;  // not root, no interface, I/O, read-back
inline constexpr int kExitUsage   = CommandLine::kExitUsage;    // bad option or value

enum class Backend {
  Nvmem,
  Nvram
};

struct Options {
  bool        SetLevel = false;
  uint32_t    Level    = 0;
  bool        SetBaud  = false;
  uint8_t     BaudBits = 0;  // the value of bits 2:1 of 0x6F
  Backend     Kind     = Backend::Nvmem;
  std::string Path;  // empty: the default paths, in order
  bool        RepairChecksum = false;
};

// How the interface file is reached: the system calls, replaceable so that
// the tests can play a device that refuses (the nvram driver's EIO).
struct DeviceIo {
  std::function<ssize_t (int, void *, size_t, off_t)>       ReadAt;
  std::function<ssize_t (int, const void *, size_t, off_t)> WriteAt;
  std::function<int (int)>                                  SetChecksum;  // NVRAM_SETCKS; -1 and errno on failure
};

// pread, pwrite and the NVRAM_SETCKS ioctl.
DeviceIo SystemIo ();

// What the command runs against: the caller's effective uid, the default
// paths and the device access.
struct Environment {
  unsigned    EffectiveUid;
  std::string NvmemPath = kNvmemPath;
  std::string NvramPath = kNvramPath;
  DeviceIo    Io        = SystemIo ();
};

// Arguments without the program name. Parsed is filled in when the
// outcome is Run; otherwise the outcome holds the help or version text, or
// the one line naming the bad argument.
CommandLine::Parsed ParseArgs (const std::vector<std::string> &Args, Options *Parsed);

// The same for a caller that only runs: false with the outcome's text in
// Error for anything but Run (help and version included).
bool ParseArgs (const std::vector<std::string> &Args, Options *Parsed, std::string *Error);

// Shows or changes the settings: Output gets the lines for stdout, Error the
// one line for stderr. Returns the exit status.
int Run (const Options &Opts, const Environment &Env, std::string *Output, std::string *Error);

// The whole command as the caller's own effective uid runs it: parses Args
// (without the program name), then Run. Output gets the help or version
// text too; returns the exit status.
int RunCommand (const std::vector<std::string> &Args, std::string *Output, std::string *Error);

}  // namespace QuorlaneSettings

#endif  // QUORLANE_SETTINGS_H_
