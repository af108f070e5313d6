/*
 * Decides whether a firmware file given as input can be added to a volume, and finds the machine
 * its executable is built for. CheckInputFile reads the header first, as its sizes bound the
 * checksums and the section walk that follow, and hands the result out through Found only when
 * every check holds. InputFileMachine takes that Found to walk the same bytes again, so the two
 * must belong together.
 */
#include "InputFile.h"

namespace FvInsert {

using FirmwareImage::FileFound;
using FirmwareImage::HexText;
using FirmwareImage::SectionFound;

bool
CheckInputFile (const InputFile &File, FileFound *Found, std::string *Error, bool LargeFilesAllowed)
{
  const std::string Where = File.Name;
  if (File.Data.size () < sizeof (EFI_FFS_FILE_HEADER)) {
    *Error =
      Where + ": not a firmware file: " + std::to_string (File.Data.size ()) + " bytes, shorter than a file header";
    return false;
  }

  FileFound   Read {};
  std::string Problem;
  if (!FirmwareImage::ReadFileHeader (File.Data.data (), File.Data.size (), 0, LargeFilesAllowed, &Read, &Problem)) {
    *Error = Where + ": the firmware file " + Problem;
    return false;
  }

  // The sizes must agree exactly: trailing bytes are refused as well as a cut-off file.
  if (Read.Size != File.Data.size ()) {
    *Error = Where + ": the file header states " + HexText (Read.Size) + " bytes, the file holds " +
             HexText (File.Data.size ());
    return false;
  }

  if (!FirmwareImage::HeaderChecksumHolds (File.Data.data (), Read.HeaderSize)) {
    *Error = Where + ": the file header checksum does not hold";
    return false;
  }

  if (!FirmwareImage::DataChecksumHolds (File.Data.data (), Read.HeaderSize, Read.Size)) {
    *Error = Where + ": the file data checksum does not hold";
    return false;
  }

  if ((Read.Attributes & (FFS_ATTRIB_DATA_ALIGNMENT | FFS_ATTRIB_DATA_ALIGNMENT_2)) != 0) {
    *Error = Where + ": the file asks for data alignment beyond 8 bytes, which this tool does not place";
    return false;
  }

  if (Read.Type == EFI_FV_FILETYPE_FFS_PAD) {
    *Error = Where + ": a pad file carries nothing to add";
    return false;
  }

  // The DXE core reads a file's sections up to the file's end: a section
  // that does not fit, or padding after the last one, makes it refuse the
  // file without a word (seen in OVMF), and the driver would never start.
  if (Read.Type != EFI_FV_FILETYPE_RAW) {
    // Starts at the header's end, so a file with no body and no sections passes the check below.
    size_t     LastEnd = Read.HeaderSize;
    const auto Visit   = [&LastEnd] (const SectionFound &Section) {
      LastEnd = Section.Offset + Section.Size;
      return true;
    };
    if (!FirmwareImage::WalkSections (File.Data.data (), Read.HeaderSize, Read.Size, Where + ": the firmware file",
                                      Visit, Error))
    {
      return false;
    }

    // With the last section ending at 0x1003 in a file of 0x1008 bytes, 5 bytes are left over and
    // the file is refused.
    if (LastEnd != Read.Size) {
      *Error = Where + ": " + std::to_string (Read.Size - LastEnd) +
               " bytes of padding follow the last section, which the DXE core refuses";
      return false;
    }
  }

  *Found = Read;
  return true;
}

// Returns false when no PE32 or TE section gives a machine, which is not reported as an error.
bool
InputFileMachine (const InputFile &File, const FileFound &Found, UINT16 *Machine)
{
  bool        Known = false;
  std::string Ignored;
  const auto  Visit = [&] (const SectionFound &Section) {
    // The first section whose machine can be read wins; after an unreadable one the next is tried.
    if (!Known && (Section.Type == EFI_SECTION_PE32 || Section.Type == EFI_SECTION_TE)) {
      Known = FirmwareImage::ImageMachine (File.Data.data () + Section.Offset + Section.HeaderSize,
                                            Section.Size - Section.HeaderSize, Machine, &Ignored);
    }

    return true;
  };
  FirmwareImage::WalkSections (File.Data.data (), Found.HeaderSize, Found.Size, "", Visit, &Ignored);
  return Known;
}

}  // namespace FvInsert
