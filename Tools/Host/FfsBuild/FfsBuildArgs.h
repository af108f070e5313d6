// FfsBuild's command line (-h/--help, --version and the exit statuses as
// every host tool has them, CommandLine.h):
//
//   FfsBuild --image <driver.efi> --ffs <out.ffs> [--fv <out.fv>] [--depex <out.depex>]
//            [--driver quorlane]
//            [--file-guid <GUID>] [--ui-name <name>] [--depends-on <GUID>|TRUE|none]
//            [--file-version <text>] [--build-number <0..65535>]
//
// The file is described as Quorlane's (file GUID, UI name "Quorlane",
// dependency on the HII source GUID; --driver quorlane says so) unless the
// three options after it set, for any driver, the file GUID, the
// user-interface name (printable ASCII) and the dependency. --depex writes
// the raw dependency expression, so it needs one. --file-version (printable
// ASCII) adds a version section beside the user-interface name, with
// --build-number (default 0), so that firmware tools can say which build an
// image holds.
#ifndef FFS_BUILD_ARGS_H_
#define FFS_BUILD_ARGS_H_

#include "QuorlaneFfs.h"

#include <CommandLine.h>

#include <string>
#include <vector>

namespace FfsBuild {

struct FfsBuildArgs {
  std::string               ImagePath;
  std::string               FfsPath;
  std::string               FvPath;     // empty: none
  std::string               DepexPath;  // empty: none
  FirmwareImage::DriverFile Driver;
};

// Arguments without the program name. Parsed is filled in when the
// outcome is Run; otherwise the outcome holds the help or version text, or
// the one line naming the bad argument (an output that is the input image
// or another output included).
CommandLine::Parsed ParseFfsBuildArgs (const std::vector<std::string> &Args, FfsBuildArgs *Parsed);

// Packs the file and writes the outputs asked for; returns the exit status
// (0, or 1 with one line in Error). The image must be a PE32+ EFI
// boot-service or runtime driver (Error says what else it is). Every output
// is built and written out before the first takes its name, so a failure
// leaves them all as they were.
int RunFfsBuild (const FfsBuildArgs &Args, std::string *Error);

}  // namespace FfsBuild

#endif  // FFS_BUILD_ARGS_H_
