// Reads a firmware image as the firmware does (volumes, files, sections, the
// LZMA-compressed volume image), checking every integrity field it passes,
// and adds firmware files to the DXE volume: the volume that holds the DXE
// core, inside the LZMA-compressed volume-image file of a flash volume.
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef FV_INSERT_FIRMWARE_IMAGE_H_
#define FV_INSERT_FIRMWARE_IMAGE_H_

#include "Lzma.h"

#include <string>
#include <vector>

namespace FvInsert {

// A file as found in a volume; offsets are from the volume's start.
struct FILE_FOUND {
  size_t             Offset;
  size_t             Size;        // whole file, header included
  size_t             HeaderSize;  // 24, or 32 for a large file
  EFI_GUID           Name;
  EFI_FV_FILETYPE    Type;
  UINT8              Attributes;
};

struct VOLUME_FOUND {
  size_t                     Offset;  // from the start of the buffer it was read from
  size_t                     Length;
  bool                       FileSystemKnown;  // FFS2 or FFS3: its files were read
  UINT8                      Erased;           // the erase value: 0xFF for polarity 1
  std::vector<FILE_FOUND>    Files;
  size_t                     FreeOffset;       // first erased byte after the last file
};

// Where the DXE volume sits in an image, and what encloses it.
struct DXE_VOLUME_PLACE {
  size_t          FlashVolume;      // index into IMAGE_LAYOUT::Volumes
  size_t          ImageFile;        // index into that volume's Files: the volume-image file
  size_t          SectionOffset;    // the LZMA GUID-defined section, from the file's start
  UINT16          DataOffset;       // of the compressed data, from the section's start
  UINT8           LzmaProperties;
  UINT32          LzmaDictionarySize;
  UINT64          LzmaHeaderSize;   // the uncompressed size the stream header states
  Bytes           Decompressed;     // the sections the LZMA stream holds
  VOLUME_FOUND    Volume;           // the DXE volume; Offset into Decompressed
  std::vector<VOLUME_FOUND>    NestedVolumes;  // every volume found in Decompressed
};

struct IMAGE_LAYOUT {
  std::vector<VOLUME_FOUND>    Volumes;
  DXE_VOLUME_PLACE             Dxe;
};

// Reads and checks one volume at Offset in Data (Size bytes); Context names
// the buffer in messages ("the image").
bool ReadVolume (const UINT8 *Data, size_t Size, size_t Offset, const std::string &Context, VOLUME_FOUND *Volume,
                 std::string *Error);

// Reads the whole image and finds the DXE volume.
bool ReadImage (const Bytes &Image, IMAGE_LAYOUT *Layout, std::string *Error);

// A firmware file to add, as read from a .ffs file.
struct INPUT_FILE {
  std::string    Name;  // for messages: the path it came from
  Bytes          Data;
};

// Checks an input file on its own: sizes, integrity bytes, no alignment
// demand beyond the 8 bytes every file gets.
bool CheckInputFile (const INPUT_FILE &File, FILE_FOUND *Found, std::string *Error);

struct INSERTED_IMAGE {
  Bytes                    Image;      // the new firmware image
  Bytes                    DxeStream;  // what its LZMA section must decompress to
  std::vector<EFI_GUID>    Added;      // the names of the files added
};

// The new image: Image with Files appended to the DXE volume, the volume
// image recompressed and its file rewritten, and the flash volume's rest
// erased. The result is read back and checked before it is returned.
bool InsertFiles (const Bytes &Image, const std::vector<INPUT_FILE> &Files, INSERTED_IMAGE *Result, std::string *Error);

// Checks Image against what InsertFiles made: every checksum holds, the LZMA
// section decompresses to exactly Expected.DxeStream, its header states the
// real size, and the DXE volume lists every added file.
bool CheckInsertedImage (const Bytes &Image, const INSERTED_IMAGE &Expected, std::string *Error);

// What is left erased after the last file, in bytes: of the flash volume that
// holds the volume-image file (room for a larger recompressed section) and of
// the DXE volume (room for further files).
struct FREE_SPACE {
  size_t    FlashVolume;
  size_t    DxeVolume;
};

bool MeasureFreeSpace (const Bytes &Image, FREE_SPACE *Free, std::string *Error);

}  // namespace FvInsert

#endif  // FV_INSERT_FIRMWARE_IMAGE_H_
