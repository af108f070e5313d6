// FfsBuild: packs a DXE driver image (by default build/Quorlane.efi) into the
// firmware file a platform puts into its DXE volume, and optionally into a
// one-file test volume and a raw dependency expression (for platform
// descriptions that build the file themselves). FfsBuildArgs.h has the
// command line.
//
// Each output is written to a temporary name and renamed into place, so a
// failed run never leaves a truncated file that make would take as built.
#include "FfsBuildArgs.h"

#include <cstdio>

namespace {

int
Fail (const std::string &Message)
{
  std::fprintf (stderr, "FfsBuild: %s\n", Message.c_str ());
  return 1;
}

}  // namespace

int
main (int Argc, char **Argv)
{
  FfsBuild::FfsBuildArgs  Args;
  std::string               Error;
  if (!FfsBuild::ParseFfsBuildArgs (std::vector<std::string> (Argv + 1, Argv + Argc), &Args, &Error)) {
    std::fprintf (stderr, "FfsBuild: %s\n", Error.c_str ());
    return 2;
  }

  FirmwareImage::Bytes  Image;
  if (!FirmwareImage::ReadWholeFile (Args.ImagePath, &Image) || Image.empty ()) {
    return Fail ("cannot read " + Args.ImagePath);
  }

  FirmwareImage::Bytes  File;
  if (!FirmwareImage::BuildDriverFile (Image, Args.Driver, &File, &Error)) {
    return Fail (Args.ImagePath + ": " + Error);
  }

  if (!FirmwareImage::WriteFileAtomically (Args.FfsPath, File, &Error)) {
    return Fail (Error);
  }

  if (!Args.FvPath.empty ()) {
    FirmwareImage::Bytes  Volume;
    if (!FirmwareImage::BuildVolume (File, FfsBuild::kTestVolumeBlockSize, &Volume, &Error) ||
        !FirmwareImage::WriteFileAtomically (Args.FvPath, Volume, &Error))
    {
      return Fail (Error);
    }
  }

  if (!Args.DepexPath.empty () &&
      !FirmwareImage::WriteFileAtomically (Args.DepexPath, FirmwareImage::DependencyExpression (Args.Driver), &Error))
  {
    return Fail (Error);
  }

  return 0;
}
