// FvInsert: adds firmware files to the DXE volume of a firmware image.
// See FvInsertCommand.h for the command line.
#include "FvInsertCommand.h"

#include <cstdio>

int
main (int Argc, char **Argv)
{
  std::vector<std::string>  Args (Argv + 1, Argv + Argc);
  std::string               Message, Listing;
  const int                 Status = FvInsert::RunFvInsert (Args, &Message, &Listing);
  std::fputs (Listing.c_str (), stdout);
  std::fprintf (Status == 0 ? stdout : stderr, "FvInsert: %s\n", Message.c_str ());

  return Status;
}
