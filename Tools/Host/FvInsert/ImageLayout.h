// Where the volume that takes DXE drivers sits in a firmware image, in any
// layout of PI 1.8, volume 3 a board uses:
//   - a flash volume at the top level of the image, or of the BIOS region an
//     Intel flash descriptor at the image's start names (the descriptor and
//     the other regions are kept byte for byte);
//   - a volume inside a firmware-volume-image section of a volume-image file,
//     with or without a GUID-defined LZMA section around it, to any depth
//     (OVMF's: flash volume, LZMA section, DXE volume);
//   - volumes of either file system, FFS2 or FFS3 (large files).
// The image is read once: every volume found (ImageLayout::Volumes), every
// LZMA section on the way decoded once and kept (ImageLayout::Buffers), and
// the target volume chosen among them (ImageLayout::Target). Every integrity
// field on the way is checked (FirmwareImageLib reads volumes, files and
// sections).
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef FV_INSERT_IMAGE_LAYOUT_H_
#define FV_INSERT_IMAGE_LAYOUT_H_

#include "Lzma.h"

#include <Json.h>

#include <string>
#include <vector>

namespace FvInsert {

using FirmwareImage::FileFound;
using FirmwareImage::SectionFound;
using FirmwareImage::VolumeFound;

// What the reader may expand untrusted data to. The defaults take OVMF's
// image (13 MiB volume image, 16 MiB dictionary) with room to spare; a fuzz
// run sets smaller ones so that each input stays fast. Decompressed bounds
// each LZMA section and all of them together.
struct ReadLimits {
  size_t Decompressed = 256u << 20;
  UINT32 Dictionary   = kLzmaDictionaryLimit;
};

// Volume-image files inside volumes inside volume-image files...: deeper
// than this is no layout firmware uses, and each level may expand the data.
constexpr int kDeepestNesting = 8;

constexpr size_t kNone = (size_t)-1;

// An LZMA GUID-defined section, decoded.
struct LzmaSection {
  size_t SectionOffset;  // from the start of the file holding it
  UINT16 DataOffset;     // of the compressed data, from the section's start
  UINT8  Properties;
  UINT32 DictionarySize;
  UINT64 HeaderSize;    // the uncompressed size the stream header states
  Bytes  Decompressed;  // the sections the stream holds
};

// A buffer volumes are found in: the image itself (ImageLayout::Buffers[0],
// Holder kNone, Lzma empty), or the data an LZMA section decodes to.
struct ImageBuffer {
  size_t      Holder = kNone;  // the volume (index into Volumes) whose file holds the section
  size_t      File   = kNone;  // index into that volume's Files
  LzmaSection Lzma {};
};

// A volume of the image and what holds it.
struct VolumeNode {
  VolumeFound Volume;          // Volume.Offset: from the start of its buffer
  size_t      Buffer = 0;      // index into ImageLayout::Buffers
  size_t      Holder = kNone;  // the volume whose file holds this one; kNone at the top level
  size_t      File   = kNone;  // index into the holder's Files
  int         Depth  = 0;      // the listing's indent: 2 a volume-image file, 1 more an LZMA section
  std::string Label;           // what its offset is from, for messages and listings ("the image")
};

// An Intel flash descriptor's BIOS region, where the volumes are.
struct ImageRegion {
  bool   Descriptor = false;  // the image begins with a flash descriptor
  size_t Offset     = 0;      // of the region searched for volumes: the whole image without one
  size_t Size       = 0;
};

// How the target volume is chosen: the one candidate (a volume holding the
// DXE core; failing any, one holding DXE drivers), or the one the user names
// by the GUID of the volume (its extended header's name) or of the file
// holding it, or by its offset as the listing gives it.
struct VolumeChoice {
  enum class By : UINT8 {
    Candidate,
    Guid,
    Offset
  };
  By       Way    = By::Candidate;
  EFI_GUID Guid   = {};
  size_t   Offset = 0;
};

// Parses "--volume"'s value: a GUID in registry form or an offset (0x hex or
// decimal).
bool ParseVolumeChoice (const std::string &Text, VolumeChoice *Choice, std::string *Error);

// The image as read: every volume and decoded LZMA section, and the target
// volume with the path from the image down to it. This is the located target
// volume the commands build on: TargetVolume () and its Files, in the bytes
// of TargetBuffer ().
struct ImageLayout {
  ImageRegion              Region;
  std::vector<ImageBuffer> Buffers;  // [0] is the image
  std::vector<VolumeNode>  Volumes;  // each holder before what it holds, in image order
  size_t                   Target            = kNone;
  UINT16                   DxeCoreMachine    = 0;  // of the DXE core's image, where one was found
  bool                     HasDxeCoreMachine = false;

  const VolumeNode  &TargetNode () const { return Volumes[Target]; }
  const VolumeFound &TargetVolume () const { return Volumes[Target].Volume; }
  // The bytes TargetVolume ().Offset counts from: Image for a volume that is
  // not compressed, else the LZMA section's decoded data.
  const Bytes &TargetBuffer (const Bytes &Image) const;
  // The outermost volume on the way to the target (the target itself at the
  // top level): the flash volume whose free space takes a grown section.
  const VolumeNode &FlashNode () const;
  // The LZMA sections from the target's buffer up to the image, innermost
  // first (empty for a target that is not compressed).
  std::vector<size_t> BuffersOnPath () const;
};

// Whether Section (in File) is a GUID-defined section of the LZMA GUID.
bool IsLzmaSection (const UINT8 *File, const SectionFound &Section);

// Decodes an LZMA section; refuses a data offset outside the section, a
// stream beyond Limits and a stated size that is not the stream's. Where
// names the section in messages.
bool DecodeLzmaSection (const UINT8 *File, const SectionFound &Section, const std::string &Where,
                        const ReadLimits &Limits, LzmaSection *Lzma, std::string *Error);

// The region of the image holding volumes: the BIOS region of a flash
// descriptor at the image's start, else the whole image.
bool ReadImageRegion (const Bytes &Image, ImageRegion *Region, std::string *Error);

// Every volume of the image and every LZMA section in its volume-image files,
// decoded, each checked; no target chosen (Target stays kNone).
bool MapImage (const Bytes &Image, ImageLayout *Layout, std::string *Error, const ReadLimits &Limits = {});

// Chooses the target in a mapped image, refusing where none can take a
// driver (saying what was found and what is looked for), where more than one
// could (listing them), or where the path to it cannot be rewritten in
// place.
bool ChooseTarget (ImageLayout &Layout, const VolumeChoice &Choice, std::string *Error);

// MapImage, then ChooseTarget.
bool ReadImage (const Bytes &Image, ImageLayout *Layout, std::string *Error, const ReadLimits &Limits = {},
                const VolumeChoice &Choice = {});

// What is left erased after the last file, in bytes: of the flash volume on
// the way to the target (room for a larger recompressed section) and of the
// target volume (room for further files).
struct FreeSpace {
  size_t FlashVolume;
  size_t DxeVolume;
};

FreeSpace MeasureFreeSpace (const ImageLayout &Layout);
bool      MeasureFreeSpace (const Bytes &Image, FreeSpace *Free, std::string *Error);

// What an image holds, one line per volume and one per file in it: name,
// type, size, the user-interface name and version where the file has them,
// and the dependency of a file the dispatcher starts ("depends on none"
// where it has no depex section). The volumes inside volume-image files (in
// LZMA sections or not) follow their file, indented.
std::vector<std::string> ListImage (const Bytes &Image, const ImageLayout &Layout);
// The same as the members "region" and "volumes" of the JSON object being
// written (FvInsert.h2m has every member).
void ListImageJson (const Bytes &Image, const ImageLayout &Layout, FirmwareImage::JsonWriter &Json);
bool ListImage (const Bytes &Image, std::vector<std::string> *Lines, std::string *Error, const ReadLimits &Limits = {});

}  // namespace FvInsert

#endif  // FV_INSERT_IMAGE_LAYOUT_H_
