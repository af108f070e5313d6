// FvInsert: adds firmware files to the DXE volume of a firmware image.
// See FvInsertCommand.h for the command line.
#include "FvInsertCommand.h"

#include <CommandLine.h>

#include <cstdio>
#include <stdio_ext.h>

int
main (int Argc, char **Argv)
{
  // The report reaches stdout (and the warnings stderr) before the new
  // image takes its name: a report that cannot be written fails the run
  // with --out untouched.
  const auto Report = [] (const std::string &Out, const std::string &Warnings, std::string *Error) {
    std::fputs (Warnings.c_str (), stderr);
    if (CommandLine::WriteStandardOutput (Out, Error)) {
      return true;
    }

    // What stdout did not take is dropped: the failure is reported once.
    __fpurge (stdout);
    clearerr (stdout);
    return false;
  };
  std::string Output, Error;
  const int Status = FvInsert::RunFvInsert (std::vector<std::string> (Argv + 1, Argv + Argc), &Output, &Error, Report);
  return CommandLine::Finish ("FvInsert", Status, Output, Error);
}
