// FfsBuild: packs build/Quorlane.efi into the firmware file a platform puts
// into its DXE volume, and optionally into a one-file test volume and a raw
// dependency expression (for platform descriptions that build the file
// themselves).
//
//   FfsBuild --image Quorlane.efi --ffs Quorlane.ffs [--fv Test.fv] [--depex Quorlane.depex]
//
// Each output is written to a temporary name and renamed into place, so a
// failed run never leaves a truncated file that make would take as built.
#include "QuorlaneFfs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool
ReadFile (const std::string &Path, FfsBuild::Bytes *Data)
{
  std::ifstream  In (Path, std::ios::binary);
  if (!In) {
    return false;
  }

  Data->assign (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
  return !In.bad ();
}

bool
WriteFile (const std::string &Path, const FfsBuild::Bytes &Data)
{
  const std::string  Temporary = Path + ".tmp";
  {
    std::ofstream  Out (Temporary, std::ios::binary | std::ios::trunc);
    Out.write (reinterpret_cast<const char *>(Data.data ()), (std::streamsize)Data.size ());
    if (!Out.flush ()) {
      std::remove (Temporary.c_str ());
      return false;
    }
  }

  return std::rename (Temporary.c_str (), Path.c_str ()) == 0;
}

int
Usage ()
{
  std::fprintf (stderr, "usage: FfsBuild --image <Quorlane.efi> --ffs <out.ffs> [--fv <out.fv>] [--depex <out.depex>]\n");
  return 2;
}

}  // namespace

int
main (int Argc, char **Argv)
{
  std::string  ImagePath, FfsPath, FvPath, DepexPath;
  for (int Index = 1; Index < Argc; Index++) {
    std::string  *Target = nullptr;
    if (std::strcmp (Argv[Index], "--image") == 0) {
      Target = &ImagePath;
    } else if (std::strcmp (Argv[Index], "--ffs") == 0) {
      Target = &FfsPath;
    } else if (std::strcmp (Argv[Index], "--fv") == 0) {
      Target = &FvPath;
    } else if (std::strcmp (Argv[Index], "--depex") == 0) {
      Target = &DepexPath;
    }

    if (Target == nullptr || Index + 1 >= Argc) {
      return Usage ();
    }

    *Target = Argv[++Index];
  }

  if (ImagePath.empty () || FfsPath.empty ()) {
    return Usage ();
  }

  FfsBuild::Bytes  Image;
  if (!ReadFile (ImagePath, &Image) || Image.empty ()) {
    std::fprintf (stderr, "FfsBuild: cannot read %s\n", ImagePath.c_str ());
    return 1;
  }

  std::string      Error;
  FfsBuild::Bytes  File;
  if (!FfsBuild::BuildQuorlaneFile (Image, &File, &Error)) {
    std::fprintf (stderr, "FfsBuild: %s: %s\n", ImagePath.c_str (), Error.c_str ());
    return 1;
  }

  if (!WriteFile (FfsPath, File)) {
    std::fprintf (stderr, "FfsBuild: cannot write %s\n", FfsPath.c_str ());
    return 1;
  }

  if (!FvPath.empty ()) {
    FfsBuild::Bytes  Volume;
    if (!FfsBuild::BuildVolume (File, FfsBuild::kTestVolumeBlockSize, &Volume, &Error)) {
      std::fprintf (stderr, "FfsBuild: %s\n", Error.c_str ());
      return 1;
    }

    if (!WriteFile (FvPath, Volume)) {
      std::fprintf (stderr, "FfsBuild: cannot write %s\n", FvPath.c_str ());
      return 1;
    }
  }

  if (!DepexPath.empty () && !WriteFile (DepexPath, FfsBuild::QuorlaneDependency ())) {
    std::fprintf (stderr, "FfsBuild: cannot write %s\n", DepexPath.c_str ());
    return 1;
  }

  return 0;
}
