// The Measure command line:
//
//   Measure [--bank <bank>[,<bank>]...]... [--dxe-base <address>] (--pe <image.efi> | --firmware <image.fd>)...
//   Measure --help | --version
//
// prints, one line per measurement and bank, files in the order given, what
// a measuring firmware will log for each file:
//
//   <image.efi>: PE Authenticode <hash> <digest>
//   <image.fd>: EV_EFI_PLATFORM_FIRMWARE_BLOB base <address> length <bytes> (DXE volume) <hash> <digest>
//
// <hash> is SHA-1, SHA-256, SHA-384 or SHA-512, in that order (the order of
// an event's digests in the TPM's log): every bank by default, or those that
// --bank names (sha1, sha256, sha384, sha512; repeated or joined by ',').
// --dxe-base is where the firmware maps the decompressed DXE volume (OVMF:
// 0x900000, the default). Nothing is printed unless every file measured.
#ifndef MEASURE_COMMAND_H_
#define MEASURE_COMMAND_H_

#include <string>
#include <vector>

namespace Measure {

// Arguments without the program name; Output gets what goes to stdout (the
// lines, each ending in a newline, or the help or version), Error the one
// line saying why not (without "Measure: "). Returns the exit status
// (CommandLine.h): 0 done, 1 a file could not be read or measured, 2 usage.
int RunMeasure (const std::vector<std::string> &Args, std::string *Output, std::string *Error);

}  // namespace Measure

#endif  // MEASURE_COMMAND_H_
