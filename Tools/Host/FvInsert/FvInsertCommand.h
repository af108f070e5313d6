// The FvInsert command line:
//
//   FvInsert --in <firmware.fd> --out <new.fd> [--replace] <file.ffs>...
//   FvInsert --list <firmware.fd>
//
// adds the firmware files, in the order given, to the DXE volume of the
// image and writes the new image to --out, only once it has been read back
// from disk and checked. A file whose name is already in the DXE volume is
// refused, or with --replace put in place of that file (the upgrade of a
// driver the image holds). On any failure --out is not created (an older one
// is left as it was) and Message holds one line saying why; on success it
// holds one line saying what is left free in the flash volume and the DXE
// volume.
//
// --list puts into Listing every volume and file of the image (ListImage),
// then Message holds the same free-space line; for an image that lists but
// has no DXE volume this tool can add to, Message says why and the status
// is 1.
#ifndef FV_INSERT_COMMAND_H_
#define FV_INSERT_COMMAND_H_

#include <string>
#include <vector>

namespace FvInsert {

// Arguments without the program name; returns the exit status: 0 done,
// 1 refused (bad input or an image that does not check out), 2 usage.
int RunFvInsert (const std::vector<std::string> &Args, std::string *Message, std::string *Listing = nullptr);

}  // namespace FvInsert

#endif  // FV_INSERT_COMMAND_H_
