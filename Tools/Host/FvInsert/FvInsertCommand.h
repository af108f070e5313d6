// The FvInsert command line (-h/--help, --version and the exit statuses as
// every host tool has them, CommandLine.h):
//
//   FvInsert --in <firmware.fd> --out <new.fd> [--replace [--allow-downgrade]] [--volume <GUID|offset>]
//            <file.ffs>...
//   FvInsert --list <firmware.fd> [--json] [--volume <GUID|offset>]
//
// adds the firmware files, in the order given, to the DXE volume of the
// image (ImageLayout.h: the one candidate, or the one --volume names) and
// writes the new image to --out, only once it has been checked and read
// back from disk as those very bytes. A file whose name is already in the
// DXE volume is refused, or with --replace put in place of that file (the
// upgrade of a driver the image holds); with --replace, a file whose name is
// not there is refused, and so is one of a lower version than the file it
// replaces unless --allow-downgrade. --out must be neither the input image
// nor one of the files (however named), nor an existing file that is not a
// regular one, nor a link to nothing.
//
// The report: for each file, what it is (added, or "Quorlane 1.0.0 →
// 1.0.1") and its dependency; a warning for each GUID it depends on that no
// other file of the image names; what is left free in the flash volume and
// the DXE volume; the new DXE volume's SHA-256, which a measuring firmware
// logs in PCR 0. It goes out before the new image takes its name: on any
// failure, a lost report included, --out is not created (an older one is
// left as it was) and Error holds one line saying why.
//
// --list puts into Output every volume and file of the image (ListImage),
// then the same free-space line (--json: one JSON document, FvInsert.h2m);
// for an image that lists but has no DXE volume this tool can add to, Error
// says why and the status is 1.
#ifndef FV_INSERT_COMMAND_H_
#define FV_INSERT_COMMAND_H_

#include <functional>
#include <string>
#include <vector>

namespace FvInsert {

// Takes an insert's report (Out for stdout, Warnings for stderr, each line
// whole) before the new image is put in place; false, with Error set, when
// it could not be delivered, which fails the run.
using ReportSink = std::function<bool (const std::string &Out, const std::string &Warnings, std::string *Error)>;

// Arguments without the program name; returns the exit status: 0 done (or
// help and version, in Output), 1 refused (bad input or an image that does
// not check out), 2 usage. Error's line does not name the tool; main does.
// Without a Sink, an insert's report is left in Output and its warnings, if
// any, in Error (whole lines, each naming the tool).
int RunFvInsert (const std::vector<std::string> &Args, std::string *Output, std::string *Error,
                 const ReportSink &Sink = nullptr);

}  // namespace FvInsert

#endif  // FV_INSERT_COMMAND_H_
