// QuorlaneSettings: shows and sets the board's next-boot debug level and
// baud rate from Linux (QuorlaneSettings.h has the command line).
#include "QuorlaneSettings.h"

int
main (int Argc, char **Argv)
{
  std::string Output, Error;
  const int   Status = QuorlaneSettings::RunCommand (std::vector<std::string> (Argv + 1, Argv + Argc), &Output, &Error);
  return CommandLine::Finish ("QuorlaneSettings", Status, Output, Error);
}
