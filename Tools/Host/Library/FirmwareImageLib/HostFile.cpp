#include "FirmwareImageLib.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace FirmwareImage {

bool
ReadWholeFile (const std::string &Path, Bytes *Data)
{
  std::ifstream  In (Path, std::ios::binary);
  if (!In) {
    return false;
  }

  Data->assign (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
  return !In.bad ();
}

bool
WriteFileAtomically (const std::string &Path, const Bytes &Data, std::string *Error, const WrittenFileCheck &Check)
{
  // The process id keeps two runs for the same target from sharing a name.
  const std::string  Temporary = Path + ".tmp." + std::to_string (getpid ());
  {
    std::ofstream  Out (Temporary, std::ios::binary | std::ios::trunc);
    Out.write (reinterpret_cast<const char *>(Data.data ()), (std::streamsize)Data.size ());
    if (!Out.flush ()) {
      std::remove (Temporary.c_str ());
      *Error = "cannot write " + Path;
      return false;
    }
  }

  if (Check && !Check (Temporary, Error)) {
    std::remove (Temporary.c_str ());
    return false;
  }

  if (std::rename (Temporary.c_str (), Path.c_str ()) != 0) {
    std::remove (Temporary.c_str ());
    *Error = "cannot write " + Path;
    return false;
  }

  return true;
}

}  // namespace FirmwareImage
