// FvInsert: adds firmware files to the DXE volume of a firmware image.
// See FvInsertCommand.h for the command line.
#include "FvInsertCommand.h"

#include <cstdio>

int
main (int Argc, char **Argv)
{
  std::vector<std::string>  Args (Argv + 1, Argv + Argc);
  std::string               Message;
  const int                 Status = FvInsert::RunFvInsert (Args, &Message);
  // Each line says which tool wrote it.
  for (size_t Next = Message.find ('\n'); Next != std::string::npos; Next = Message.find ('\n', Next + 1)) {
    Message.insert (Next + 1, "FvInsert: ");
  }

  std::fprintf (Status == 0 ? stdout : stderr, "FvInsert: %s\n", Message.c_str ());

  return Status;
}
