// quorlane: the host tools as one command (Quorlane.h).
#include "Quorlane.h"

int
main (int Argc, char **Argv)
{
  std::string Program, Output, Error;
  const int   Status = Quorlane::Run (std::vector<std::string> (Argv + 1, Argv + Argc), &Program, &Output, &Error);
  return CommandLine::Finish (Program, Status, Output, Error);
}
