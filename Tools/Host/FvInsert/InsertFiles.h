// Adding firmware files to the target volume of a firmware image (the DXE
// volume), in steps: place the files in the volume's free space, write them
// into the buffer holding it, carry the change up (recompress each LZMA
// section on the way, rewrite the files around them), and check the result
// as the firmware will read it.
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

// Carries a changed target volume up to the image. Work holds a buffer for
// each of Layout.Buffers: Work[0] the image, and for each LZMA section on the
// way to the target its decoded data, the target volume (same length, the
// firmware maps it at a fixed place and size) already changed in its
// buffer. Upwards from the target: a volume-image file holding a changed
// volume as it is gets its integrity bytes again; an LZMA section is
// compressed anew with its own properties byte and dictionary size and its
// real size in the stream header, the section and the file holding it take
// their new sizes (in the header forms they have: 24-bit, or the extended
// and large-file ones), and the rest of that file's volume is erased. On success
// Work[0] is the new image and Streams the data each LZMA section on the
// way now decodes to, innermost first (moved out of Work).
bool RewriteImage (const ImageLayout &Layout, std::vector<Bytes> &Work, std::vector<Bytes> *Streams,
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
  // Which volume takes the files (--volume); the one candidate by default.
  VolumeChoice Volume = {};
};

struct InsertedImage {
  Bytes                 Image;     // the new firmware image
  Bytes                 Volume;    // the target volume's bytes, as the firmware will find them
  std::vector<Bytes>    Streams;   // what each LZMA section on the way decompresses to, innermost first
  std::vector<EFI_GUID> Added;     // the names of the files added or replaced
  std::vector<EFI_GUID> Replaced;  // of those, the ones that replaced a file
  VolumeChoice          Choice;    // how the target was chosen, to find it again
  ImageLayout           Layout;    // Image as read back by the check (free space, digest)
  // The names and versions of the files replaced, in the order of Replaced.
  std::vector<FirmwareImage::FileNames> ReplacedNames;
};

// The new image: Image read once, Files appended to the target volume (or,
// with Options.Replace, each put in place of the file of its name), and
// everything around the volume rewritten (RewriteImage). The result is read
// back and checked before it is returned. A driver built for another machine
// than the image's DXE core is refused.
bool InsertFiles (const Bytes &Image, const std::vector<InputFile> &Files, InsertedImage *Result, std::string *Error,
                  const InsertOptions &Options = {});

// Checks Image against what InsertFiles made: every checksum holds, the
// target found as Expected.Choice says holds exactly Expected.Volume, each
// LZMA section on the way decompresses to exactly its Expected.Streams entry
// with the real size in its header, and the target lists every added file
// exactly once. ReadBack, if given, gets the image's layout.
bool CheckInsertedImage (const Bytes &Image, const InsertedImage &Expected, std::string *Error,
                         ImageLayout *ReadBack = nullptr);

}  // namespace FvInsert

#endif  // FV_INSERT_INSERT_FILES_H_
