#include "FirmwareImageLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace FirmwareImage {

namespace {

std::string
Reason (int Code)
{
  return std::strerror (Code);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int Fd = -1;
  ~Descriptor ()
  {
    if (Fd >= 0) {
      close (Fd);
    }
  }
};

bool
WriteAll (int Fd, const Bytes &Data, int *Code)
{
  size_t Done = 0;
  while (Done < Data.size ()) {
    ssize_t Now = write (Fd, Data.data () + Done, Data.size () - Done);
    if (Now < 0 && errno == EINTR) {
      continue;
    }

    if (Now <= 0) {
      *Code = Now < 0 ? errno : ENOSPC;
      return false;
    }

    Done += (size_t)Now;
  }

  return true;
}

}  // namespace

bool
ReadWholeFile (const std::string &Path, Bytes *Data, std::string *Error)
{
  std::string  Ignored;
  std::string &Line = Error != nullptr ? *Error : Ignored;
  // O_NONBLOCK: a FIFO must not hold the open; it is refused just below.
  Descriptor In { open (Path.c_str (), O_RDONLY | O_CLOEXEC | O_NONBLOCK) };
  if (In.Fd < 0) {
    Line = "cannot read " + Path + ": " + Reason (errno);
    return false;
  }

  struct stat Info {};
  if (fstat (In.Fd, &Info) != 0) {
    Line = "cannot read " + Path + ": " + Reason (errno);
    return false;
  }

  if (!S_ISREG (Info.st_mode)) {
    Line =
      "cannot read " + Path + ": " + (S_ISDIR (Info.st_mode) ? Reason (EISDIR) : std::string ("not a regular file"));
    return false;
  }

  Bytes Result;
  Result.reserve ((size_t)Info.st_size);
  uint8_t Chunk[1 << 16];
  for (;;) {
    ssize_t Now = read (In.Fd, Chunk, sizeof (Chunk));
    if (Now < 0 && errno == EINTR) {
      continue;
    }

    if (Now < 0) {
      Line = "cannot read " + Path + ": " + Reason (errno);
      return false;
    }

    if (Now == 0) {
      break;
    }

    Result.insert (Result.end (), Chunk, Chunk + Now);
  }

  *Data = std::move (Result);
  return true;
}

bool
SameFile (const std::string &First, const std::string &Second)
{
  struct stat A {}, B {};
  if (stat (First.c_str (), &A) == 0 && stat (Second.c_str (), &B) == 0) {
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
  }

  // What does not exist yet has no links to resolve: its ".." is lexical.
  std::error_code Ignored;
  const auto      Normal = [&Ignored] (const std::string &Path) {
    return std::filesystem::weakly_canonical (std::filesystem::absolute (Path, Ignored), Ignored).lexically_normal ();
  };
  return Normal (First) == Normal (Second);
}

bool
WriteFileAtomically (const std::string &Given, const Bytes &Data, std::string *Error, const WrittenFileCheck &Check)
{
  // A link is followed to the file it names, which is the one replaced.
  std::string Path = Given;
  struct stat Info {};
  bool        Exists = lstat (Given.c_str (), &Info) == 0;
  if (Exists && S_ISLNK (Info.st_mode)) {
    std::error_code Failed;
    Path   = std::filesystem::weakly_canonical (Given, Failed).string ();
    Exists = !Failed && stat (Path.c_str (), &Info) == 0;
    if (Failed) {
      *Error = "cannot write " + Given + ": " + Failed.message ();
      return false;
    }
  }

  if (Exists && !S_ISREG (Info.st_mode)) {
    *Error = "cannot write " + Given + ": it exists and is not a regular file (" +
             (S_ISDIR (Info.st_mode)                             ? "a folder"
              : S_ISCHR (Info.st_mode) || S_ISBLK (Info.st_mode) ? "a device"
              : S_ISFIFO (Info.st_mode)                          ? "a FIFO"
                                                                 : "a special file") +
             "), so it is not replaced";
    return false;
  }

  // The process id keeps two runs for the same target apart; O_EXCL keeps the
  // write off a file or link already at that name.
  const mode_t Mode = Exists ? (Info.st_mode & 07777) : 0666;
  std::string  Temporary;
  Descriptor   Out;
  for (unsigned Attempt = 0; Attempt < 16 && Out.Fd < 0; Attempt++) {
    Temporary = Path + ".tmp." + std::to_string (getpid ()) + (Attempt == 0 ? "" : "." + std::to_string (Attempt));
    Out.Fd    = open (Temporary.c_str (), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (Out.Fd < 0 && errno != EEXIST) {
      break;
    }
  }

  if (Out.Fd < 0) {
    *Error = "cannot write " + Given + ": " + Reason (errno);
    return false;
  }

  int  Code = 0;
  bool Done = (!Exists || fchmod (Out.Fd, Mode) == 0) && WriteAll (Out.Fd, Data, &Code) && fsync (Out.Fd) == 0;
  Code      = Done ? 0 : Code != 0 ? Code : errno;
  if (close (Out.Fd) != 0 && Done) {
    Done = false;
    Code = errno;
  }

  Out.Fd = -1;
  if (!Done) {
    unlink (Temporary.c_str ());
    *Error = "cannot write " + Given + ": " + Reason (Code);
    return false;
  }

  if (Check && !Check (Temporary, Error)) {
    unlink (Temporary.c_str ());
    return false;
  }

  if (std::rename (Temporary.c_str (), Path.c_str ()) != 0) {
    *Error = "cannot write " + Given + ": " + Reason (errno);
    unlink (Temporary.c_str ());
    return false;
  }

  return true;
}

}  // namespace FirmwareImage
