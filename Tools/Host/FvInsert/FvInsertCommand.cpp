#include "FvInsertCommand.h"

#include "InsertFiles.h"

namespace FvInsert {

namespace {

constexpr const char  *kUsage =
  "usage: FvInsert --in <firmware.fd> --out <new.fd> [--replace] <file.ffs>... | FvInsert --list <firmware.fd>";

std::string
FreeText (size_t Bytes)
{
  return std::to_string (Bytes) + " bytes (" + std::to_string (Bytes / 1024) + " KiB)";
}

std::string
FreeLine (const std::string &Name, const FreeSpace &Free)
{
  return Name + ": free " + FreeText (Free.FlashVolume) + " in the flash volume, " + FreeText (Free.DxeVolume) +
         " in the DXE volume";
}

int
List (const std::string &Path, std::string *Message, std::string *Listing)
{
  Bytes  Image;
  if (!FirmwareImage::ReadWholeFile (Path, &Image)) {
    *Message = "cannot read " + Path;
    return 1;
  }

  std::vector<std::string>  Lines;
  std::string               Error;
  if (!ListImage (Image, &Lines, &Error)) {
    *Message = Path + ": " + Error;
    return 1;
  }

  std::string  Text;
  for (const std::string &Line : Lines) {
    Text += Line + "\n";
  }

  if (Listing != nullptr) {
    *Listing = std::move (Text);
  }

  // The listing stands for any image; the free space only for one this
  // tool can add to, and the refusal says why it cannot.
  FreeSpace  Free {};
  if (!MeasureFreeSpace (Image, &Free, &Error)) {
    *Message = Path + ": nothing can be added: " + Error;
    return 1;
  }

  *Message = FreeLine (Path, Free);
  return 0;
}

}  // namespace

int
RunFvInsert (const std::vector<std::string> &Args, std::string *Message, std::string *Listing)
{
  std::string               InPath, OutPath, ListPath;
  std::vector<std::string>  FilePaths;
  InsertOptions            Options;
  for (size_t Index = 0; Index < Args.size (); Index++) {
    const std::string &Arg = Args[Index];
    if (Arg == "--in" || Arg == "--out" || Arg == "--list") {
      if (Index + 1 >= Args.size ()) {
        *Message = kUsage;
        return 2;
      }

      (Arg == "--in" ? InPath : Arg == "--out" ? OutPath : ListPath) = Args[++Index];
    } else if (Arg == "--replace") {
      Options.Replace = true;
    } else if (Arg.rfind ("--", 0) == 0) {
      *Message = "unknown option " + Arg + "; " + kUsage;
      return 2;
    } else {
      FilePaths.push_back (Arg);
    }
  }

  if (!ListPath.empty ()) {
    if (!InPath.empty () || !OutPath.empty () || !FilePaths.empty () || Options.Replace) {
      *Message = "--list takes the image alone; " + std::string (kUsage);
      return 2;
    }

    return List (ListPath, Message, Listing);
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
  if (!InsertFiles (Image, Files, &Made, &Error, Options)) {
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

  *Message = FreeLine (OutPath, Free);
  return 0;
}

}  // namespace FvInsert
