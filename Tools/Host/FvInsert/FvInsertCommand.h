// The FvInsert command line:
//
//   FvInsert --in <firmware.fd> --out <new.fd> <file.ffs>...
//
// adds the firmware files, in the order given, to the DXE volume of the
// image and writes the new image to --out, only once it has been read back
// from disk and checked. On any failure --out is not created (an older one is
// left as it was) and Message holds one line saying why; on success it holds
// a line saying what is left free in the flash volume and the DXE volume,
// then one giving the new DXE volume's SHA-256, which a measuring firmware
// logs in PCR 0.
#ifndef FV_INSERT_COMMAND_H_
#define FV_INSERT_COMMAND_H_

#include <string>
#include <vector>

namespace FvInsert {

// Arguments without the program name; returns the exit status: 0 done,
// 1 refused (bad input or an image that does not check out), 2 usage.
int RunFvInsert (const std::vector<std::string> &Args, std::string *Message);

}  // namespace FvInsert

#endif  // FV_INSERT_COMMAND_H_
