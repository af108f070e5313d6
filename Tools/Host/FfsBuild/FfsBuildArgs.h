// FfsBuild's command line:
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

#include <string>
#include <vector>

namespace FfsBuild {

struct FfsBuildArgs {
  std::string    ImagePath;
  std::string    FfsPath;
  std::string    FvPath;     // empty: none
  std::string    DepexPath;  // empty: none
  FirmwareImage::DriverFile    Driver;
};

// Arguments without the program name. On failure Error holds one line
// (naming the bad argument, or the usage).
bool ParseFfsBuildArgs (const std::vector<std::string> &Args, FfsBuildArgs *Parsed, std::string *Error);

}  // namespace FfsBuild

#endif  // FFS_BUILD_ARGS_H_
