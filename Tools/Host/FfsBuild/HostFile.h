// Whole-file reads and writes for the host tools. A write goes to a
// temporary name beside the target and is renamed into place only once it is
// complete (and, if asked, checked), so a failed run never leaves a truncated
// file that make would take as built, nor touches an older output.
#ifndef HOST_FILE_H_
#define HOST_FILE_H_

#include "FfsBuild.h"

#include <functional>
#include <string>

namespace FfsBuild {

bool ReadWholeFile (const std::string &Path, Bytes *Data);

// Check, if given, gets the temporary file's path once written; returning
// false (with Error set) drops the temporary file and leaves Path alone.
using WrittenFileCheck = std::function<bool (const std::string &TemporaryPath, std::string *Error)>;
bool WriteFileAtomically (const std::string &Path, const Bytes &Data, std::string *Error,
                          const WrittenFileCheck &Check = nullptr);

}  // namespace FfsBuild

#endif  // HOST_FILE_H_
