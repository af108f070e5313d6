// QuorlaneSettings: shows and sets the board's next-boot debug level and
// baud rate from Linux (QuorlaneSettings.h has the command line).
#include "QuorlaneSettings.h"

#include <unistd.h>

#include <cstdio>

int
main (int Argc, char **Argv)
{
  QuorlaneSettings::Options  Opts;
  std::string                Error;
  if (!QuorlaneSettings::ParseArgs (std::vector<std::string> (Argv + 1, Argv + Argc), &Opts, &Error)) {
    std::fprintf (stderr, "QuorlaneSettings: %s\n", Error.c_str ());
    return QuorlaneSettings::kExitUsage;
  }

  QuorlaneSettings::Environment  Env { (unsigned)geteuid () };
  std::string                    Output;
  int                            Status = QuorlaneSettings::Run (Opts, Env, &Output, &Error);
  std::fputs (Output.c_str (), stdout);
  if (Status != QuorlaneSettings::kExitOk) {
    std::fprintf (stderr, "QuorlaneSettings: %s\n", Error.c_str ());
  }

  return Status;
}
