// Measure: the measurements a TPM-measuring firmware logs for a driver image
// or a firmware image. See MeasureCommand.h for the command line.
#include "MeasureCommand.h"

#include <CommandLine.h>

int
main (int Argc, char **Argv)
{
  std::string Output, Error;
  const int   Status = Measure::RunMeasure (std::vector<std::string> (Argv + 1, Argv + Argc), &Output, &Error);
  return CommandLine::Finish ("Measure", Status, Output, Error);
}
