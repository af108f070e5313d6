// Firmware images in each PI layout a board may use, put together from
// volumes and files with the tools' own writer (FirmwareImageLib) and LZMA
// coder: for the host tests' small fixtures and for MakeLayouts, which makes
// one image per layout from OVMF's own volumes. Test rig only.
//
// Every function that can fail reports one line through Error and returns
// false.
#ifndef LAYOUT_IMAGES_H_
#define LAYOUT_IMAGES_H_

#include <FirmwareImageLib.h>

#include <string>
#include <vector>

namespace LayoutImages {

using FirmwareImage::Bytes;

// Sections holding each volume in a firmware-volume-image section, in order.
bool VolumeSections (const std::vector<Bytes> &Volumes, Bytes *Sections, std::string *Error);

// The same, for sections that start At bytes into the image and are not
// compressed: a raw section before each volume that needs it, so that the
// volume starts on the boundary its header's alignment attribute asks for
// (at least 8 bytes), as a firmware build lays them out.
bool AlignedVolumeSections (const std::vector<Bytes> &Volumes, size_t At, Bytes *Sections, std::string *Error);

// An LZMA GUID-defined section (processing required) around Sections.
bool LzmaSection (const Bytes &Sections, Bytes *Section, std::string *Error, UINT8 Properties = 0x5D,
                  UINT32 Dictionary = 1u << 20);

// A volume-image file holding Sections; Large: the large-file header, which
// only an FFS3 volume takes.
bool VolumeImageFile (const EFI_GUID &Name, const Bytes &Sections, bool Large, Bytes *File, std::string *Error);

// A file's large-file form: the same file with the 8-byte extended size.
Bytes LargeFile (const Bytes &File);

// A volume holding Files (erase polarity 1; Length 0: the fewest blocks),
// of the FFS3 file system where Ffs3.
bool Volume (const std::vector<Bytes> &Files, size_t Length, bool Ffs3, Bytes *Out, std::string *Error,
             UINT32 BlockSize = 0x1000);

// The volume at Offset of Image marked FFS3, its header checksum set again.
void MakeFfs3 (Bytes &Image, size_t Offset);

// The volume at Offset of Image with its last file (at FileOffset of the
// volume) replaced by File and the rest erased; false where it does not fit.
bool ReplaceLastFile (Bytes &Image, size_t Offset, size_t FileOffset, const Bytes &File, std::string *Error);

// An Intel SPI flash image: the descriptor region (4 KiB), the platform
// data region holding Other (its size a multiple of 4 KiB), then the BIOS
// region holding Bios (padded with 0xFF to 4 KiB).
Bytes BehindDescriptor (const Bytes &Bios, const Bytes &Other);

// Where the descriptor puts the BIOS region, for the checks.
constexpr size_t kDescriptorRegion = 0x1000;

}  // namespace LayoutImages

#endif  // LAYOUT_IMAGES_H_
