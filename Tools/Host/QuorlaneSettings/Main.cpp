// QuorlaneSettings: shows and sets the board's next-boot debug level and
// baud rate from Linux (QuorlaneSettings.h has the command line).
#include "QuorlaneSettings.h"

#include <unistd.h>

int
main (int Argc, char **Argv)
{
  QuorlaneSettings::Options Opts;
  const CommandLine::Parsed Outcome =
    QuorlaneSettings::ParseArgs (std::vector<std::string> (Argv + 1, Argv + Argc), &Opts);
  if (!Outcome.Run) {
    return CommandLine::Finish ("QuorlaneSettings", Outcome);
  }

  QuorlaneSettings::Environment Env { (unsigned)geteuid () };
  std::string                   Output, Error;
  const int                     Status = QuorlaneSettings::Run (Opts, Env, &Output, &Error);
  // A change succeeded is in CMOS whatever becomes of its report: if stdout
  // cannot take the report, stderr says so.
  std::string Made;
  if (Status == QuorlaneSettings::kExitOk && (Opts.SetLevel || Opts.SetBaud)) {
    Made = "the change was made all the same: " + Output.substr (0, Output.find ('\n'));
  }

  return CommandLine::Finish ("QuorlaneSettings", Status, Output, Error, Made);
}
