// The firmware files FvInsert adds, checked on their own before any image is
// touched: a file the DXE core would refuse without a word must never reach
// a volume.
#ifndef FV_INSERT_INPUT_FILE_H_
#define FV_INSERT_INPUT_FILE_H_

#include <FirmwareImageLib.h>

#include <string>

namespace FvInsert {

// A firmware file to add, as read from a .ffs file.
struct InputFile {
  std::string          Name;  // for messages: the path it came from
  FirmwareImage::Bytes Data;
};

// Sizes, integrity bytes, no alignment demand beyond the 8 bytes every file
// gets, not a pad file, and sections that end exactly at the file's end.
// The large-file header only where LargeFilesAllowed (an FFS3 volume takes
// it). On success Found describes the file (offset 0).
bool CheckInputFile (const InputFile &File, FirmwareImage::FileFound *Found, std::string *Error,
                     bool LargeFilesAllowed = false);

// The machine type of the first PE32 or TE section of a checked file; false
// where it has none (a raw or freeform file).
bool InputFileMachine (const InputFile &File, const FirmwareImage::FileFound &Found, UINT16 *Machine);

}  // namespace FvInsert

#endif  // FV_INSERT_INPUT_FILE_H_
