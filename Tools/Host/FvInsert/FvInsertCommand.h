// The FvInsert command line (-h/--help, --version and the exit statuses as
// every host tool has them, CommandLine.h):
//
//   FvInsert --in <firmware.fd> --out <new.fd> [--replace] [--volume <GUID|offset>] <file.ffs>...
//   FvInsert --list <firmware.fd> [--volume <GUID|offset>]
//
// adds the firmware files, in the order given, to the DXE volume of the
// image (ImageLayout.h: the one candidate, or the one --volume names) and
// writes the new image to --out, only once it has been checked and read
// back from disk as those very bytes. A file whose name is already in the DXE volume is
// refused, or with --replace put in place of that file (the upgrade of a
// driver the image holds). --out must be neither the input image nor one of
// the files (however named), nor an existing file that is not a regular one.
// On any failure --out is not created (an older one is left as it was) and
// Error holds one line saying why; on success Output holds the lines, for
// stdout, saying what is left free in the flash volume and the DXE volume,
// then the new DXE volume's SHA-256, which a measuring firmware logs in PCR 0.
//
// --list puts into Output every volume and file of the image (ListImage),
// then the same free-space line; for an image that lists but has no DXE
// volume this tool can add to, Error says why and the status is 1.
#ifndef FV_INSERT_COMMAND_H_
#define FV_INSERT_COMMAND_H_

#include <string>
#include <vector>

namespace FvInsert {

// Arguments without the program name; returns the exit status: 0 done (or
// help and version, in Output), 1 refused (bad input or an image that does
// not check out), 2 usage. Error's line does not name the tool; main does.
int RunFvInsert (const std::vector<std::string> &Args, std::string *Output, std::string *Error);

}  // namespace FvInsert

#endif  // FV_INSERT_COMMAND_H_
