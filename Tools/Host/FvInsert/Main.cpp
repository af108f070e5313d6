// FvInsert: adds firmware files to the DXE volume of a firmware image.
// See FvInsertCommand.h for the command line.
#include "FvInsertCommand.h"

#include <CommandLine.h>

int
main (int Argc, char **Argv)
{
  std::string Output, Error;
  const int   Status = FvInsert::RunFvInsertCommand (std::vector<std::string> (Argv + 1, Argv + Argc), &Output, &Error);
  return CommandLine::Finish ("FvInsert", Status, Output, Error);
}
