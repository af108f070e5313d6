#include "FirmwareImageLib.h"

#include <fcntl.h>
#include <signal.h>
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

  // Refused from its size alone: reading a sparse 8 GiB file first would
  // cost the memory and the seconds for nothing.
  const auto TooLarge = [&Line, &Path] (UINT64 Size) {
    Line = "cannot read " + Path + ": " + std::to_string (Size) + " bytes, larger than any firmware image (" +
           std::to_string (kLargestInputFile >> 20) + " MiB)";
    return false;
  };
  if ((UINT64)Info.st_size > kLargestInputFile) {
    return TooLarge ((UINT64)Info.st_size);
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

    // A file that grows while it is read is held to the same bound.
    if (Result.size () + (size_t)Now > kLargestInputFile) {
      return TooLarge (Result.size () + (size_t)Now);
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

namespace {

std::string
FolderOf (const std::string &Path)
{
  const std::filesystem::path Parent = std::filesystem::path (Path).parent_path ();
  return Parent.empty () ? std::string (".") : Parent.string ();
}

// "<Path>.tmp.<pid>[.<n>]": the name a write uses where the file system has
// no unnamed files, or for the moment between linking and renaming.
bool
IsOurTemporaryOf (const std::string &Name, const std::string &Base, pid_t *Owner)
{
  const std::string Prefix = Base + ".tmp.";
  if (Name.compare (0, Prefix.size (), Prefix) != 0) {
    return false;
  }

  const std::string Rest = Name.substr (Prefix.size ());
  const size_t      Dot  = Rest.find ('.');
  const std::string Pid  = Rest.substr (0, Dot);
  if (Pid.empty () || Pid.size () > 9 || Pid.find_first_not_of ("0123456789") != std::string::npos ||
      (Dot != std::string::npos &&
       (Dot + 1 == Rest.size () || Rest.find_first_not_of ("0123456789", Dot + 1) != std::string::npos)))
  {
    return false;
  }

  *Owner = (pid_t)std::stol (Pid);
  return true;
}

// Temporaries of Path that a killed run left: their process is gone.
void
RemoveStaleTemporaries (const std::string &Path)
{
  const std::filesystem::path Target (Path);
  const std::string           Base = Target.filename ().string ();
  std::error_code             Failed;
  for (const auto &Entry : std::filesystem::directory_iterator (FolderOf (Path), Failed)) {
    pid_t Owner = 0;
    if (!IsOurTemporaryOf (Entry.path ().filename ().string (), Base, &Owner) || Owner == getpid ()) {
      continue;
    }

    if ((kill (Owner, 0) != 0) && (errno == ESRCH) && Entry.is_regular_file (Failed)) {
      std::filesystem::remove (Entry.path (), Failed);
    }
  }
}

}  // namespace

bool
PendingFile::Prepare (const std::string &Given, const Bytes &Data, std::string *Error, const WrittenFileCheck &Check)
{
  Discard ();
  // A link is followed to the file it names, which is the one replaced; a
  // link to nothing is refused: writing a plain file in its place would
  // drop the link the user made, and creating its target is a guess.
  std::string Target = Given;
  struct stat Info {};
  bool        Exists = lstat (Given.c_str (), &Info) == 0;
  if (Exists && S_ISLNK (Info.st_mode)) {
    if (stat (Given.c_str (), &Info) != 0) {
      *Error = "cannot write " + Given + ": it is a link to " + std::filesystem::read_symlink (Given).string () +
               ", which does not exist";
      return false;
    }

    std::error_code Failed;
    Target = std::filesystem::canonical (Given, Failed).string ();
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

  RemoveStaleTemporaries (Target);
  // An unnamed file in the target's folder (O_TMPFILE): a run killed before
  // it is linked leaves nothing. Where the file system has none, a name of
  // this process's, which the next run removes (above) if this one dies.
  const mode_t Mode = Exists ? (Info.st_mode & 07777) : 0666;
  Descriptor   Out { open (FolderOf (Target).c_str (), O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode) };
  std::string  Named;
  if (Out.Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    for (unsigned Attempt = 0; Attempt < 16 && Out.Fd < 0; Attempt++) {
      Named  = Target + ".tmp." + std::to_string (getpid ()) + (Attempt == 0 ? "" : "." + std::to_string (Attempt));
      Out.Fd = open (Named.c_str (), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
      if (Out.Fd < 0 && errno != EEXIST) {
        break;
      }
    }
  }

  if (Out.Fd < 0) {
    *Error = "cannot write " + Given + ": " + Reason (errno);
    return false;
  }

  const auto Drop = [&Named] () {
    if (!Named.empty ()) {
      unlink (Named.c_str ());
    }
  };
  int  Code = 0;
  bool Done = (!Exists || fchmod (Out.Fd, Mode) == 0) && WriteAll (Out.Fd, Data, &Code) && fsync (Out.Fd) == 0;
  if (!Done) {
    Code = Code != 0 ? Code : errno;
    Drop ();
    *Error = "cannot write " + Given + ": " + Reason (Code);
    return false;
  }

  // The check reads the file as written, through its descriptor's name.
  const std::string Written = Named.empty () ? "/proc/self/fd/" + std::to_string (Out.Fd) : Named;
  if (Check && !Check (Written, Error)) {
    Drop ();
    return false;
  }

  mGiven     = Given;
  mTarget    = Target;
  mTemporary = Named;
  mFd        = Out.Fd;
  Out.Fd     = -1;
  return true;
}

bool
PendingFile::Commit (std::string *Error)
{
  if (mFd < 0 && mTemporary.empty ()) {
    *Error = "cannot write " + mGiven + ": nothing prepared";
    return false;
  }

  // An unnamed file gets a name of this process's first, then takes the
  // target's (a link cannot replace a file).
  int Code = 0;
  if (mTemporary.empty ()) {
    const std::string Source = "/proc/self/fd/" + std::to_string (mFd);
    for (unsigned Attempt = 0; Attempt < 16; Attempt++) {
      const std::string Name =
        mTarget + ".tmp." + std::to_string (getpid ()) + (Attempt == 0 ? "" : "." + std::to_string (Attempt));
      if (linkat (AT_FDCWD, Source.c_str (), AT_FDCWD, Name.c_str (), AT_SYMLINK_FOLLOW) == 0) {
        mTemporary = Name;
        break;
      }

      Code = errno;
      if (Code != EEXIST) {
        break;
      }
    }

    if (mTemporary.empty ()) {
      *Error = "cannot write " + mGiven + ": " + Reason (Code);
      Discard ();
      return false;
    }
  }

  if (std::rename (mTemporary.c_str (), mTarget.c_str ()) != 0) {
    *Error = "cannot write " + mGiven + ": " + Reason (errno);
    Discard ();
    return false;
  }

  mTemporary.clear ();
  Discard ();
  // The new name reaches the disk with the folder.
  Descriptor Folder { open (FolderOf (mTarget).c_str (), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
  if (Folder.Fd >= 0) {
    fsync (Folder.Fd);
  }

  return true;
}

void
PendingFile::Discard ()
{
  if (!mTemporary.empty ()) {
    unlink (mTemporary.c_str ());
    mTemporary.clear ();
  }

  if (mFd >= 0) {
    close (mFd);
    mFd = -1;
  }
}

PendingFile::~PendingFile ()
{
  Discard ();
}

bool
WriteFileAtomically (const std::string &Path, const Bytes &Data, std::string *Error, const WrittenFileCheck &Check)
{
  PendingFile File;
  return File.Prepare (Path, Data, Error, Check) && File.Commit (Error);
}

}  // namespace FirmwareImage
