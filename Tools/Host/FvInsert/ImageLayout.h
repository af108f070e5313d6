// Where the DXE volume sits in a firmware image: the volume that holds the
// DXE core, inside the LZMA-compressed volume-image file of a flash volume
// (OVMF's layout). Every integrity field on the way is checked
// (FirmwareImageLib reads the volumes, files and sections).
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef FV_INSERT_IMAGE_LAYOUT_H_
#define FV_INSERT_IMAGE_LAYOUT_H_

#include "Lzma.h"

#include <string>
#include <vector>

namespace FvInsert {

using FirmwareImage::FileFound;
using FirmwareImage::SectionFound;
using FirmwareImage::VolumeFound;

// What the reader may expand untrusted data to. The defaults take OVMF's
// image (13 MiB volume image, 16 MiB dictionary) with room to spare; a fuzz
// run sets smaller ones so that each input stays fast.
struct ReadLimits {
  size_t Decompressed = 256u << 20;
  UINT32 Dictionary   = kLzmaDictionaryLimit;
};

// An LZMA GUID-defined section, decoded.
struct LzmaSection {
  size_t SectionOffset;  // from the start of the file holding it
  UINT16 DataOffset;     // of the compressed data, from the section's start
  UINT8  Properties;
  UINT32 DictionarySize;
  UINT64 HeaderSize;    // the uncompressed size the stream header states
  Bytes  Decompressed;  // the sections the stream holds
};

struct DxeVolumePlace {
  size_t                   FlashVolume;    // index into ImageLayout::Volumes
  size_t                   ImageFile;      // index into that volume's Files: the volume-image file
  LzmaSection              Lzma;           // the section in that file holding the DXE volume
  VolumeFound              Volume;         // the DXE volume; Offset into Lzma.Decompressed
  std::vector<VolumeFound> NestedVolumes;  // every volume found in Lzma.Decompressed
};

struct ImageLayout {
  std::vector<VolumeFound> Volumes;
  DxeVolumePlace           Dxe;
};

// Whether Section (in File) is a GUID-defined section of the LZMA GUID.
bool IsLzmaSection (const UINT8 *File, const SectionFound &Section);

// Decodes an LZMA section; refuses a data offset outside the section, a
// stream beyond Limits and a stated size that is not the stream's. Where
// names the section in messages.
bool DecodeLzmaSection (const UINT8 *File, const SectionFound &Section, const std::string &Where,
                        const ReadLimits &Limits, LzmaSection *Lzma, std::string *Error);

// The volumes in the volume-image sections of a decoded stream, each read
// and checked within its own section.
bool ReadVolumeImages (const Bytes &Stream, const std::string &Context, std::vector<VolumeFound> *Volumes,
                       std::string *Error);

// Every flash volume of the image (searched on 4 KiB steps between them).
bool ReadFlashVolumes (const Bytes &Image, std::vector<VolumeFound> *Volumes, std::string *Error);

// Reads the whole image and finds the one DXE volume, refusing a layout the
// rewrite cannot grow or shrink in place.
bool ReadImage (const Bytes &Image, ImageLayout *Layout, std::string *Error, const ReadLimits &Limits = {});

// What is left erased after the last file, in bytes: of the flash volume that
// holds the volume-image file (room for a larger recompressed section) and of
// the DXE volume (room for further files).
struct FreeSpace {
  size_t FlashVolume;
  size_t DxeVolume;
};

bool MeasureFreeSpace (const Bytes &Image, FreeSpace *Free, std::string *Error);

// What an image holds, one line per volume and one per file in it: name,
// type, size, the user-interface name and version where the file has them,
// and the dependency of a file the dispatcher starts ("depends on none"
// where it has no depex section). The volumes inside volume-image files (in
// LZMA sections or not) follow their file, indented, down to a few levels.
// Json, if given, gets the same as a JSON array of volumes (FvInsert.h2m
// has its members).
bool ListImage (const Bytes &Image, std::vector<std::string> *Lines, std::string *Error, const ReadLimits &Limits = {},
                std::string *Json = nullptr);

}  // namespace FvInsert

#endif  // FV_INSERT_IMAGE_LAYOUT_H_
