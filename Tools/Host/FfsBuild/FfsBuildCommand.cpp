/*
 * Runs one packing job from arguments to files: parse, read the driver image, wrap it as a
 * firmware file, then write that file and whichever extra outputs have a path. Each step returns
 * at its first failure with one line in Message, 2 for bad arguments and 1 for the rest.
 */
#include "FfsBuildCommand.h"

#include "FfsBuildArgs.h"

namespace FfsBuild {

int
RunFfsBuild (const std::vector<std::string> &Args, std::string *Message)
{
  FfsBuildArgs  Parsed;
  std::string    Error;
  if (!ParseFfsBuildArgs (Args, &Parsed, &Error)) {
    *Message = Error;
    return 2;
  }

  FirmwareImage::Bytes  Image;
  if (!FirmwareImage::ReadWholeFile (Parsed.ImagePath, &Image)) {
    *Message = "cannot read " + Parsed.ImagePath;
    return 1;
  }

  // An empty image would make a file the dispatcher loads nothing from.
  if (Image.empty ()) {
    *Message = Parsed.ImagePath + ": the driver image is empty";
    return 1;
  }

  FirmwareImage::Bytes  File;
  if (!FirmwareImage::BuildDriverFile (Image, Parsed.Driver, &File, &Error)) {
    *Message = Parsed.ImagePath + ": " + Error;
    return 1;
  }

  if (!FirmwareImage::WriteFileAtomically (Parsed.FfsPath, File, &Error)) {
    *Message = Error;
    return 1;
  }

  // The volume wraps the File bytes already in memory, so it holds the same file that went to
  // FfsPath.
  if (!Parsed.FvPath.empty ()) {
    FirmwareImage::Bytes  Volume;
    if (!FirmwareImage::BuildVolume (File, kTestVolumeBlockSize, &Volume, &Error) ||
        !FirmwareImage::WriteFileAtomically (Parsed.FvPath, Volume, &Error))
    {
      *Message = Error;
      return 1;
    }
  }

  if (!Parsed.DepexPath.empty () &&
      !FirmwareImage::WriteFileAtomically (Parsed.DepexPath, FirmwareImage::DependencyExpression (Parsed.Driver), &Error))
  {
    *Message = Error;
    return 1;
  }

  return 0;
}

}  // namespace FfsBuild
