// The FfsBuild command (FfsBuildArgs.h has its command line): reads the
// driver image, writes the firmware file and, if asked, the test volume and
// the raw dependency expression. Each output is written to a temporary name
// and renamed into place, so a failed run never leaves a truncated file that
// make would take as built.
#ifndef FFS_BUILD_COMMAND_H_
#define FFS_BUILD_COMMAND_H_

#include <string>
#include <vector>

namespace FfsBuild {

// Arguments without the program name; returns the exit status: 0 done,
// 1 failed (an input that cannot be packed, an output that cannot be
// written), 2 usage. Message holds one line on failure.
int RunFfsBuild (const std::vector<std::string> &Args, std::string *Message);

}  // namespace FfsBuild

#endif  // FFS_BUILD_COMMAND_H_
