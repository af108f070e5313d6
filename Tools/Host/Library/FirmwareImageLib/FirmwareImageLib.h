// FirmwareImageLib: the PI firmware-image model the host tools share, in
// memory and on disk.
//
// It promises:
//   - writing: sections, FFS files (both integrity bytes set), FFS2 volumes
//     and the DXE driver file this tree's drivers ship as;
//   - reading: a volume, the files in it and the sections in a file, the way
//     the DXE core's firmware volume driver reads them back, checking every
//     integrity field it passes. Input is untrusted: every offset and size is
//     checked against the buffer it points into before it is followed;
//   - the small pieces both sides need: 8/16-bit checksums, 24-bit size
//     fields, GUIDs in registry form, hex numbers for messages;
//   - whole host files: read (up to the largest firmware image), and written
//     as an unnamed file that takes its name only once complete (and
//     checked, if asked);
//   - PE/COFF images: their headers (machine, subsystem, sections) and the
//     byte ranges their Authenticode digest covers.
//
// Every function that can fail reports one line through Error and returns
// false, leaving its outputs untouched.
#ifndef FIRMWARE_IMAGE_LIB_H_
#define FIRMWARE_IMAGE_LIB_H_

#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace FirmwareImage {

using Bytes = std::vector<UINT8>;

// ------------------------------------------------------------ small pieces

// 8-bit and 16-bit sums, and the checksum value that brings a sum to zero.
UINT8  CalculateSum8 (const UINT8 *Buffer, size_t Size);
UINT8  CalculateCheckSum8 (const UINT8 *Buffer, size_t Size);
UINT16 CalculateSum16 (const UINT8 *Buffer, size_t Size);  // Size is even
UINT16 CalculateCheckSum16 (const UINT8 *Buffer, size_t Size);

// The 24-bit size fields of file and section headers (little endian).
void   Write24 (UINT8 *Field, UINT32 Value);
UINT32 Read24 (const UINT8 *Field);

inline size_t
AlignUp (size_t Value, size_t Alignment)
{
  return (Value + Alignment - 1) / Alignment * Alignment;
}

// A field of type T at any byte offset (image fields need not be aligned).
template <typename T>
T
LoadField (const UINT8 *Data)
{
  T Value;
  std::memcpy (&Value, Data, sizeof (T));
  return Value;
}

// GUIDs in registry form, 8-4-4-4-12 hex digits (either case), as firmware
// tools and the UEFI Shell print them.
bool        ParseGuid (std::string_view Text, EFI_GUID *Guid);
std::string FormatGuid (const EFI_GUID &Guid);
bool        SameGuid (const EFI_GUID &A, const EFI_GUID &B);

// "0x1F": offsets and sizes in messages.
std::string HexText (UINT64 Value);

// ------------------------------------------------------------ file integrity

// The header checksum is taken with the state and file-checksum bytes at
// zero, since both change after the header is committed to flash.
bool HeaderChecksumHolds (const UINT8 *File, size_t HeaderSize);
// Over the data if FFS_ATTRIB_CHECKSUM is set, else the fixed value 0xAA.
bool DataChecksumHolds (const UINT8 *File, size_t HeaderSize, size_t Size);
// Sets both integrity bytes of a file whose header and data are final; the
// state byte is kept.
void SealFile (UINT8 *File, size_t HeaderSize, size_t Size);

// ------------------------------------------------------------ writing

// Appends one section (header and data) to Sections, first padding Sections
// with zeros to the 4-byte boundary a section starts on.
bool AppendSection (Bytes &Sections, EFI_SECTION_TYPE Type, const Bytes &Data, std::string *Error);

// Section bodies.
Bytes UserInterfaceName (std::u16string_view Name);  // UCS-2, NUL-terminated
// A version section's body: the build number, then Version as a UCS-2,
// NUL-terminated string.
Bytes VersionBody (UINT16 BuildNumber, std::u16string_view Version);
Bytes DependencyPushEnd (const EFI_GUID &Protocol);  // PUSH <Protocol> END
Bytes DependencyTrueEnd ();                          // TRUE END

// A complete FFS file: header with both integrity bytes, then Sections. The
// state byte is in its set sense (header and data valid); a volume with
// erase polarity 1 stores it inverted. With FFS_ATTRIB_CHECKSUM in
// Attributes the file checksum is the sum over the data, else the fixed
// value.
bool BuildFile (const EFI_GUID &Name, EFI_FV_FILETYPE Type, const Bytes &Sections, Bytes *File, std::string *Error,
                EFI_FFS_FILE_ATTRIBUTES Attributes = 0);

// A firmware volume of the FFS2 file system, erase polarity 1, holding File
// right after its header and 0xFF in the rest of its blocks.
bool BuildVolume (const Bytes &File, UINT32 BlockSize, Bytes *Volume, std::string *Error);

// The general form: Files one after another on 8-byte boundaries, their
// state bytes stored for the volume's erase polarity, the rest erased.
struct VolumeLayout {
  UINT32 BlockSize     = 0x1000;
  size_t Length        = 0;  // 0: the fewest whole blocks that hold the files
  bool   ErasePolarity = true;
};
bool BuildVolume (const std::vector<Bytes> &Files, const VolumeLayout &Layout, Bytes *Volume, std::string *Error);

// A DXE driver's file: when the dispatcher may start it is once a protocol
// is installed, at once (TRUE), or, with no dependency section, after every
// architectural protocol.
enum class DependencyKind {
  None,
  True,
  Protocol
};

struct DriverFile {
  EFI_GUID       Name;
  std::u16string UiName;
  DependencyKind Dependency;
  EFI_GUID       Protocol;          // for DependencyKind::Protocol
  std::u16string Version     = {};  // empty: no version section
  UINT16         BuildNumber = 0;
};

// The dependency section's body; empty for DependencyKind::None.
Bytes DependencyExpression (const DriverFile &Driver);

// PE32 (Image), user interface, version (if given), DXE dependency (unless
// none); in that order. The file carries a data checksum, so that a flipped
// byte of the image is caught by every tool that copies the file.
bool BuildDriverFile (const Bytes &Image, const DriverFile &Driver, Bytes *File, std::string *Error);

// ------------------------------------------------------------ reading

// A file as found in a volume; offsets are from the volume's start.
struct FileFound {
  size_t          Offset;
  size_t          Size;        // whole file, header included
  size_t          HeaderSize;  // 24, or 32 for a large file
  EFI_GUID        Name;
  EFI_FV_FILETYPE Type;
  UINT8           Attributes;
};

struct VolumeFound {
  size_t                 Offset;  // from the start of the buffer it was read from
  size_t                 Length;
  bool                   FileSystemKnown;  // FFS2 or FFS3: its files were read
  bool                   Ffs3;             // FFS3: files may have the large-file header
  bool                   HasName;          // an extended header gives the volume's name
  EFI_GUID               Name;             // FvName of the extended header
  UINT8                  Erased;           // the erase value: 0xFF for polarity 1
  std::vector<FileFound> Files;            // the live ones (data valid, not deleted)
  size_t                 FreeOffset;       // first erased byte after the last file
};

struct SectionFound {
  size_t           Offset;
  size_t           Size;        // header included
  size_t           HeaderSize;  // 4, or 8 for the extended size form
  EFI_SECTION_TYPE Type;
};

// Reads the file header at Offset of a volume of Length bytes: name, type,
// attributes, size and header size, the size checked against the volume's
// end. The large-file form is taken only where LargeFilesAllowed (FFS3).
// Problem completes "the file at ... " ("has size 0x10, which ...").
bool ReadFileHeader (const UINT8 *Volume, size_t Length, size_t Offset, bool LargeFilesAllowed, FileFound *File,
                     std::string *Problem);

// Walks the sections in [Begin, End) of Data, each on a 4-byte boundary from
// Data, calling Visit for each in order; stops at the first one that does
// not fit (Error names Context) or for which Visit returns false (Visit sets
// Error).
using SectionVisit = std::function<bool (const SectionFound &Section)>;
bool WalkSections (const UINT8 *Data, size_t Begin, size_t End, const std::string &Context, const SectionVisit &Visit,
                   std::string *Error);

// Reads and checks one volume at Offset in Data (Size bytes): header,
// checksum, block map and, for FFS2/FFS3, every file's header, state and
// integrity bytes and the erased free space after the last file. Context
// names the buffer in messages ("the image").
bool ReadVolume (const UINT8 *Data, size_t Size, size_t Offset, const std::string &Context, VolumeFound *Volume,
                 std::string *Error);

// The names a file carries in its top-level sections, for listings: the
// user-interface name and the version section's string and build number
// (UCS-2 read as ASCII, anything else as '?'). A file without sections (raw,
// pad) or whose sections do not parse has none.
struct FileNames {
  bool        HasUiName = false;
  std::string UiName;
  bool        HasVersion = false;
  std::string Version;
  UINT16      BuildNumber = 0;
};
FileNames ReadFileNames (const UINT8 *Volume, const FileFound &File);

// A dependency expression in words, infix, as image viewers show it
// ("5542CCE1-DF5C-4D1B-ABCA-364F77D399FB AND TRUE", "BEFORE <GUID>"), and
// every GUID it names; refuses one that is not a well-formed program (an
// unknown opcode, a GUID cut off, an operator short of operands, no END or
// bytes after it).
bool DependencyWords (const UINT8 *Expression, size_t Size, std::string *Words, std::vector<EFI_GUID> *Guids,
                      std::string *Error);

// The dependency of a file the dispatcher starts (PEIM, DRIVER, SMM and the
// combined types), from its first top-level depex section: Words is "none"
// where it has none (a DXE driver then waits for every architectural
// protocol), "malformed (...)" where it does not read.
struct FileDependency {
  bool                  Dispatchable = false;  // of a type that has one
  bool                  Present      = false;  // a depex section was found
  std::string           Words;
  std::vector<EFI_GUID> Guids;
};
FileDependency ReadFileDependency (const UINT8 *Volume, const FileFound &File);

// "DRIVER", "DXE_CORE", ...; "0x1C" for a type without a name here.
std::string FileTypeName (EFI_FV_FILETYPE Type);

// "file <GUID> at 0x48 of the volume at 0x0 of <VolumeContext>".
std::string FileContext (const VolumeFound &Volume, const FileFound &File, const std::string &VolumeContext);

// ------------------------------------------------------------ host files

// The largest input the tools take: no firmware flash part is larger, and a
// file beyond it is refused from its size before a byte is read.
inline constexpr UINT64 kLargestInputFile = 256ull << 20;

// The whole of a regular file of at most kLargestInputFile bytes. On
// failure, Error (if given) gets one line saying why: "cannot read <Path>:
// <reason>", a directory or other non-regular file included (a FIFO or a
// device could block or never end), and a file too large.
bool ReadWholeFile (const std::string &Path, Bytes *Data, std::string *Error = nullptr);

// Whether two paths name the same file however they are spelt (links, "..",
// relative or absolute): the same inode if both exist, else the same
// normalised path.
bool SameFile (const std::string &First, const std::string &Second);

// A file written in two steps, so that a tool can report, or write several
// outputs, before any of them takes its name:
//   Prepare writes Data, complete and flushed to the disk, as an unnamed
//   file in Path's folder (O_TMPFILE; where the file system has none, under
//   "<Path>.tmp.<pid>", which a later Prepare for the same Path removes once
//   its process is gone), and runs Check on it; Commit gives it Path's name
//   (rename over an older file, which until then is as it was). A run killed
//   before Commit leaves no file behind.
// Path may be a link to a regular file, which is then the file replaced; a
// link to nothing is refused, and so is a Path that exists and is not a
// regular file (a device, a FIFO, a folder). An existing file keeps its
// permission bits. Error: one line with the reason (strerror). A PendingFile
// dropped without Commit leaves nothing.
//
// Check, if given, gets a path it can read the written file at; returning
// false (with Error set) drops it and leaves Path alone.
using WrittenFileCheck = std::function<bool (const std::string &TemporaryPath, std::string *Error)>;

class PendingFile {
public:
  PendingFile ()                               = default;
  PendingFile (const PendingFile &)            = delete;
  PendingFile &operator= (const PendingFile &) = delete;
  ~PendingFile ();

  bool Prepare (const std::string &Path, const Bytes &Data, std::string *Error,
                const WrittenFileCheck &Check = nullptr);
  bool Commit (std::string *Error);
  void Discard ();

private:
  std::string mGiven;      // as the user named it, for messages
  std::string mTarget;     // the regular file replaced (a link followed)
  std::string mTemporary;  // its name until Commit, if it has one
  int         mFd = -1;
};

// Prepare, then Commit.
bool WriteFileAtomically (const std::string &Path, const Bytes &Data, std::string *Error,
                          const WrittenFileCheck &Check = nullptr);

// ------------------------------------------------------------ PE images

// A span of a file, in bytes from its start.
struct ByteRange {
  size_t Offset;
  size_t Size;
};

// The COFF machine types of the UEFI processor bindings (UEFI 2.10, 2.3).
inline constexpr UINT16 kPeMachineIa32        = 0x014C;
inline constexpr UINT16 kPeMachineX64         = 0x8664;
inline constexpr UINT16 kPeMachineArmThumb2   = 0x01C2;
inline constexpr UINT16 kPeMachineAArch64     = 0xAA64;
inline constexpr UINT16 kPeMachineRiscV64     = 0x5064;
inline constexpr UINT16 kPeMachineLoongArch64 = 0x6264;

// The optional header's Subsystem values of UEFI images.
inline constexpr UINT16 kPeSubsystemEfiApplication       = 10;
inline constexpr UINT16 kPeSubsystemEfiBootServiceDriver = 11;
inline constexpr UINT16 kPeSubsystemEfiRuntimeDriver     = 12;
inline constexpr UINT16 kPeSubsystemEfiRom               = 13;

inline constexpr UINT16 kPe32Magic     = 0x10B;
inline constexpr UINT16 kPe32PlusMagic = 0x20B;

struct PeSection {
  std::string Name;  // up to 8 bytes, NULs dropped
  UINT32      VirtualSize;
  UINT32      VirtualAddress;
  UINT32      RawSize;
  UINT32      RawOffset;
  UINT32      Characteristics;
};

// The headers of a PE32 or PE32+ image file, every field of which lies
// inside the file and inside SizeOfHeaders where it belongs there.
struct PeHeaders {
  UINT16                 Magic;  // kPe32Magic or kPe32PlusMagic
  UINT16                 Machine;
  UINT16                 Subsystem;
  UINT32                 EntryPoint;  // relative to the image base
  UINT64                 ImageBase;
  UINT32                 SectionAlignment;
  UINT32                 FileAlignment;
  UINT32                 ImageSize;
  size_t                 HeadersSize;
  size_t                 OptionalHeader;  // file offset of the optional header
  size_t                 DirectoryCount;
  std::vector<ByteRange> Directories;  // (virtual address, size) of each data directory
  std::vector<PeSection> Sections;
};

// Reads and checks the headers: DOS header, PE signature, COFF header,
// optional header and section table, each against the file's size before
// it is read, and each section's raw data against the file's end. Error
// says what the file is when it is not PE at all ("not a PE image: ...").
bool ReadPeHeaders (const UINT8 *Image, size_t Size, PeHeaders *Headers, std::string *Error);

// "EFI application", "EFI boot-service driver", "EFI runtime driver",
// "EFI option ROM"; else "other" (3, say, is a Windows console program).
std::string PeSubsystemName (UINT16 Subsystem);

// The ranges of a PE32 or PE32+ image file that its Authenticode digest
// covers, in the order they are hashed: the headers without the checksum
// field and the certificate-table directory entry, each section's raw data in
// file order, then any data after the sections that is not the certificate
// table. So a signed image and its unsigned original hash alike, which is
// what the firmware's measured boot relies on when it logs a driver. Every
// field is checked against the file before it is used.
bool AuthenticodeRanges (const UINT8 *Image, size_t Size, std::vector<ByteRange> *Ranges, std::string *Error);

// The machine type an image was built for: the COFF header's Machine field of
// a PE32/PE32+ image, or the Machine field of a TE image (the stripped form
// PI 1.8, volume 1, gives PEI modules). Only the headers holding the field
// are read, each checked against Size.
bool ImageMachine (const UINT8 *Image, size_t Size, UINT16 *Machine, std::string *Error);

// "x86-64", "IA32", "AArch64", "Arm", "RISC-V 64", "LoongArch 64", "EBC";
// "machine 0x1234" for another value.
std::string MachineName (UINT16 Machine);

// EFI byte code runs on every machine through the firmware's interpreter.
constexpr UINT16 kMachineEbc = 0x0EBC;

}  // namespace FirmwareImage

#endif  // FIRMWARE_IMAGE_LIB_H_
