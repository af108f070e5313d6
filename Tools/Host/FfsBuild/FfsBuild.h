// Builds PI firmware files and a firmware volume around them, in memory.
// Every function reports a layout it cannot encode (a size beyond the 24-bit
// fields) through its Error string and returns false, leaving the output
// untouched.
#ifndef FFS_BUILD_H_
#define FFS_BUILD_H_

#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace FfsBuild {

using Bytes = std::vector<UINT8>;

// 8-bit and 16-bit sums, and the checksum value that brings a sum to zero.
UINT8 CalculateSum8 (const UINT8 *Buffer, size_t Size);
UINT8 CalculateCheckSum8 (const UINT8 *Buffer, size_t Size);
UINT16 CalculateSum16 (const UINT8 *Buffer, size_t Size);  // Size is even
UINT16 CalculateCheckSum16 (const UINT8 *Buffer, size_t Size);

// The 24-bit size fields of file and section headers.
void Write24 (UINT8 (&Field)[3], UINT32 Value);
UINT32 Read24 (const UINT8 (&Field)[3]);

// Appends one section (header and data) to Sections, first padding Sections
// with zeros to the 4-byte boundary a section starts on.
bool AppendSection (Bytes &Sections, EFI_SECTION_TYPE Type, const Bytes &Data, std::string *Error);

// Section bodies.
Bytes UserInterfaceName (std::u16string_view Name);  // UCS-2, NUL-terminated
Bytes DependencyPushEnd (const EFI_GUID &Protocol);  // PUSH <Protocol> END
Bytes DependencyTrueEnd ();                           // TRUE END

// GUIDs in registry form, 8-4-4-4-12 hex digits (either case), as firmware
// tools and the UEFI Shell print them.
bool ParseGuid (std::string_view Text, EFI_GUID *Guid);
std::string FormatGuid (const EFI_GUID &Guid);
bool SameGuid (const EFI_GUID &A, const EFI_GUID &B);

// A complete FFS file: header with both integrity bytes, then Sections. The
// state byte is in its set sense (header and data valid); a volume with
// erase polarity 1 stores it inverted.
bool BuildFile (const EFI_GUID &Name, EFI_FV_FILETYPE Type, const Bytes &Sections, Bytes *File, std::string *Error);

// A firmware volume of the FFS2 file system, erase polarity 1, holding File
// right after its header and 0xFF in the rest of its blocks.
bool BuildVolume (const Bytes &File, UINT32 BlockSize, Bytes *Volume, std::string *Error);

// The general form: Files one after another on 8-byte boundaries, their
// state bytes stored for the volume's erase polarity, the rest erased.
struct VOLUME_LAYOUT {
  UINT32    BlockSize     = 0x1000;
  size_t    Length        = 0;  // 0: the fewest whole blocks that hold the files
  bool      ErasePolarity = true;
};
bool BuildVolume (const std::vector<Bytes> &Files, const VOLUME_LAYOUT &Layout, Bytes *Volume, std::string *Error);

}  // namespace FfsBuild

#endif  // FFS_BUILD_H_
