// Measure: the measurements a TPM-measuring firmware logs for a driver image
// or a firmware image. See MeasureCommand.h for the command line.
#include "MeasureCommand.h"

#include <cstdio>

int
main (int Argc, char **Argv)
{
  const std::vector<std::string>  Args (Argv + 1, Argv + Argc);
  std::string                     Output;
  const int                       Status = Measure::RunMeasure (Args, &Output);
  if (Status == 0) {
    std::printf ("%s\n", Output.c_str ());
  } else {
    std::fprintf (stderr, "Measure: %s\n", Output.c_str ());
  }

  return Status;
}
