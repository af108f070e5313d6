// Adding firmware files to the DXE volume of a firmware image, in steps:
// place the files in the DXE volume's free space, write them into the
// decoded stream, reseal (recompress the stream and rewrite the volume-image
// file around it), and check the result as the firmware will read it.
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef FV_INSERT_INSERT_FILES_H_
#define FV_INSERT_INSERT_FILES_H_

#include "ImageLayout.h"
#include "InputFile.h"

#include <string>
#include <vector>

namespace FvInsert {

// Where each input file goes in the DXE volume (offsets from the volume's
// start, on 8-byte boundaries after its last file), and their names. Refuses
// a bad input, a name already in the volume or given twice, and files that
// do not fit: the volume's header and length stay as they are, since the
// firmware maps it at a fixed place and size.
struct FilePlacement {
  std::vector<size_t>   Offsets;
  std::vector<EFI_GUID> Names;
};
bool PlaceFiles (const VolumeFound &DxeVolume, const std::vector<InputFile> &Files, FilePlacement *Placement,
                 std::string *Error);

// Image with its volume-image file rewritten around DxeStream: the stream
// compressed with the section's own LZMA settings and its real size in the
// stream header, section and file sizes set, both integrity bytes resealed,
// and the flash volume's rest erased.
bool ResealVolumeImageFile (const Bytes &Image, const ImageLayout &Layout, const Bytes &DxeStream, Bytes *NewImage,
                            std::string *Error);

// Replaces, in the DXE volume at Volume.Offset of Stream, the file Present
// by Input (same name): Input goes where Present began and the files after
// it move by the difference, keeping their 8-byte boundaries. Refuses when a
// file after it asks for an alignment or a fixed place (moving it would
// break that) or when the volume has too little free space for the growth.
bool ReplaceFile (Bytes &Stream, const VolumeFound &Volume, const FileFound &Present, const InputFile &Input,
                  std::string *Error);

struct InsertOptions {
  // Every file replaces the file of its name in the DXE volume
  // (ReplaceFile); one whose name is not there is refused.
  bool Replace = false;
};

struct InsertedImage {
  Bytes                 Image;      // the new firmware image
  Bytes                 DxeStream;  // what its LZMA section must decompress to
  std::vector<EFI_GUID> Added;      // the names of the files added or replaced
  std::vector<EFI_GUID> Replaced;   // of those, the ones that replaced a file
  // The names and versions of the files replaced, in the order of Replaced.
  std::vector<FirmwareImage::FileNames> ReplacedNames;
};

// The new image: Image with Files appended to the DXE volume (or, with
// Options.Replace, each put in place of the file of its name), the volume
// image recompressed and its file rewritten, and the flash volume's rest
// erased. The result is read back and checked before it is returned.
bool InsertFiles (const Bytes &Image, const std::vector<InputFile> &Files, InsertedImage *Result, std::string *Error,
                  const InsertOptions &Options = {});

// Checks Image against what InsertFiles made: every checksum holds, the LZMA
// section decompresses to exactly Expected.DxeStream, its header states the
// real size, and the DXE volume lists every added file exactly once.
bool CheckInsertedImage (const Bytes &Image, const InsertedImage &Expected, std::string *Error);

}  // namespace FvInsert

#endif  // FV_INSERT_INSERT_FILES_H_
