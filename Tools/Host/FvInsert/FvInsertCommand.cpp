#include "FvInsertCommand.h"

#include "InsertFiles.h"
#include "VolumeDigest.h"

namespace FvInsert {

namespace {

constexpr const char  *kUsage = "usage: FvInsert --in <firmware.fd> --out <new.fd> <file.ffs>...";

std::string
FreeText (size_t Bytes)
{
  return std::to_string (Bytes) + " bytes (" + std::to_string (Bytes / 1024) + " KiB)";
}

}  // namespace

int
RunFvInsert (const std::vector<std::string> &Args, std::string *Message)
{
  std::string               InPath, OutPath;
  std::vector<std::string>  FilePaths;
  for (size_t Index = 0; Index < Args.size (); Index++) {
    const std::string &Arg = Args[Index];
    if (Arg == "--in" || Arg == "--out") {
      if (Index + 1 >= Args.size ()) {
        *Message = kUsage;
        return 2;
      }

      (Arg == "--in" ? InPath : OutPath) = Args[++Index];
    } else if (Arg.rfind ("--", 0) == 0) {
      *Message = "unknown option " + Arg + "; " + kUsage;
      return 2;
    } else {
      FilePaths.push_back (Arg);
    }
  }

  if (InPath.empty () || OutPath.empty () || FilePaths.empty ()) {
    *Message = kUsage;
    return 2;
  }

  Bytes  Image;
  if (!FirmwareImage::ReadWholeFile (InPath, &Image)) {
    *Message = "cannot read " + InPath;
    return 1;
  }

  std::vector<InputFile>  Files;
  for (const std::string &Path : FilePaths) {
    InputFile  File { Path, {} };
    if (!FirmwareImage::ReadWholeFile (Path, &File.Data)) {
      *Message = "cannot read " + Path;
      return 1;
    }

    Files.push_back (std::move (File));
  }

  InsertedImage  Made;
  std::string     Error;
  if (!InsertFiles (Image, Files, &Made, &Error)) {
    *Message = InPath + ": " + Error;
    return 1;
  }

  // What reaches the disk is read back and checked again, as the firmware
  // will read it, before it takes the output's name.
  const auto  CheckWritten = [&Made](const std::string &Written, std::string *Problem) {
                               Bytes  Back;
                               if (!FirmwareImage::ReadWholeFile (Written, &Back)) {
                                 *Problem = "cannot read back " + Written;
                                 return false;
                               }

                               return CheckInsertedImage (Back, Made, Problem);
                             };
  if (!FirmwareImage::WriteFileAtomically (OutPath, Made.Image, &Error, CheckWritten)) {
    *Message = OutPath + ": " + Error;
    return 1;
  }

  // The image was just read back, so it reads again.
  FreeSpace  Free {};
  if (!MeasureFreeSpace (Made.Image, &Free, &Error)) {
    *Message = OutPath + ": " + Error;
    return 1;
  }

  // The DXE volume is measured at boot: its new digest is the reference
  // value an attestation service must be given.
  FirmwareBlob  Blob {};
  if (!DxeVolumeBlob (Made.Image, kOvmfDxeVolumeBase, &Blob, &Error)) {
    *Message = OutPath + ": " + Error;
    return 1;
  }

  *Message = OutPath + ": free " + FreeText (Free.FlashVolume) + " in the flash volume, " +
             FreeText (Free.DxeVolume) + " in the DXE volume\n" + OutPath + ": DXE volume (" +
             FirmwareImage::HexText (Blob.Length) + " bytes) SHA-256 " + DigestText (Blob.Digest) +
             ", measured into PCR 0 at boot";
  return 0;
}

}  // namespace FvInsert
