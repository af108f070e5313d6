// FfsBuild: packs a DXE driver image (by default build/Quorlane.efi) into the
// firmware file a platform puts into its DXE volume, and optionally into a
// one-file test volume and a raw dependency expression (for platform
// descriptions that build the file themselves). FfsBuildArgs.h has the
// command line.
//
// Each output is written to a temporary name and renamed into place, so a
// failed run never leaves a truncated file that make would take as built.
#include "FfsBuildArgs.h"

int
main (int Argc, char **Argv)
{
  std::string Output, Error;
  const int   Status = FfsBuild::RunFfsBuildCommand (std::vector<std::string> (Argv + 1, Argv + Argc), &Output, &Error);
  return CommandLine::Finish ("FfsBuild", Status, Output, Error);
}
