// FfsBuild: packs a DXE driver image (by default build/Quorlane.efi) into the
// firmware file a platform puts into its DXE volume, and optionally into a
// one-file test volume and a raw dependency expression (for platform
// descriptions that build the file themselves). FfsBuildArgs.h has the
// command line, FfsBuildCommand.h what it does.
#include "FfsBuildCommand.h"

#include <cstdio>

int
main (int Argc, char **Argv)
{
  std::string  Message;
  const int    Status = FfsBuild::RunFfsBuild (std::vector<std::string> (Argv + 1, Argv + Argc), &Message);
  if (Status != 0) {
    std::fprintf (stderr, "FfsBuild: %s\n", Message.c_str ());
  }

  return Status;
}
