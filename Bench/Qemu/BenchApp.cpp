/** @file
  The bench application: times LoadImage and StartImage of driver images on
  real firmware (OVMF in QEMU) with the TSC, and tells whether each started
  driver did its job.

  \bench.txt on the application's own volume lists the runs, one a line:
    <file> [repetitions]
  Each image is read into memory once per line, outside the timed region, and
  loaded from that buffer as a dispatcher would hand it over. An HII provider
  is published first, so Quorlane finds its source interface. The report goes
  to the debugcon port (0xE9):
    TSC <ticks per ms>
    RUN <file> <rep> <load status> <start status> <load ticks> <start ticks> <second-GUID handles added> <debug mask on image>
    DONE
  then the machine is ended through isa-debug-exit.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Guid/QuorlaneHii.h>
#include <Library/PrintLib.h>
#include <Protocol/DebugMask.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

#include <QemuGuestLib.h>
#include <Library/UefiBootServicesTableLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "BenchApp";
}

namespace {
EFI_GUID mLoadedImageGuid      = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mSimpleFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID mDebugMaskGuid        = EFI_DEBUG_MASK_PROTOCOL_GUID;
EFI_GUID mHiiSourceGuid        = QUORLANE_HII_SOURCE_GUID;
EFI_GUID mHiiSecondGuid        = QUORLANE_HII_SECOND_GUID;

EFI_HANDLE         mImage;
EFI_BOOT_SERVICES *mBs;
UINT64             mProviderInterface = 0x4843454E42545251ULL;  // a tag only

inline UINT64
ReadTsc ()
{
  UINT32 Low, High;
  __asm__ __volatile__ ("lfence\n\trdtsc" : "=a"(Low), "=d"(High) : : "memory");
  return ((UINT64)High << 32) | Low;
}

[[noreturn]] VOID
Finish ()
{
  ReportLine ("DONE");
  PowerOff (TRUE);
}

UINTN
CountHandles (EFI_GUID *Protocol)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR (mBs->LocateHandleBuffer (ByProtocol, Protocol, nullptr, &Count, &Handles))) {
    return 0;
  }

  mBs->FreePool (Handles);
  return Count;
}

// Reads a whole file of this application's volume into pool memory, with a
// NUL after it so text files read as strings.
EFI_STATUS
ReadFile (CONST CHAR16 *Path, UINT8 **Buffer, UINTN *Size)
{
  EFI_LOADED_IMAGE_PROTOCOL       *Loaded = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs     = nullptr;
  EFI_FILE_PROTOCOL               *Root   = nullptr;
  EFI_FILE_PROTOCOL               *File   = nullptr;
  EFI_STATUS                       Status = mBs->HandleProtocol (mImage, &mLoadedImageGuid, (VOID **)&Loaded);
  if (!EFI_ERROR (Status)) {
    Status = mBs->HandleProtocol (Loaded->DeviceHandle, &mSimpleFileSystemGuid, (VOID **)&Fs);
  }

  if (!EFI_ERROR (Status)) {
    Status = Fs->OpenVolume (Fs, &Root);
  }

  if (!EFI_ERROR (Status)) {
    Status = Root->Open (Root, &File, const_cast<CHAR16 *> (Path), EFI_FILE_MODE_READ, 0);
  }

  UINT64 End = 0;
  if (!EFI_ERROR (Status)) {
    Status = File->SetPosition (File, MAX_UINT64);
  }

  if (!EFI_ERROR (Status)) {
    Status = File->GetPosition (File, &End);
  }

  if (!EFI_ERROR (Status)) {
    Status = File->SetPosition (File, 0);
  }

  if (!EFI_ERROR (Status)) {
    Status = mBs->AllocatePool (EfiLoaderData, (UINTN)End + 1, (VOID **)Buffer);
  }

  UINTN Done = 0;
  while (!EFI_ERROR (Status) && Done < (UINTN)End) {
    UINTN Chunk = (UINTN)End - Done;
    Status      = File->Read (File, &Chunk, *Buffer + Done);
    if (!EFI_ERROR (Status) && Chunk == 0) {
      Status = EFI_END_OF_FILE;
    }

    Done += Chunk;
  }

  if (!EFI_ERROR (Status)) {
    (*Buffer)[End] = 0;
    *Size          = (UINTN)End;
  }

  if (File != nullptr) {
    File->Close (File);
  }

  if (Root != nullptr) {
    Root->Close (Root);
  }

  return Status;
}

VOID
MeasureTsc ()
{
  UINT64 Start = ReadTsc ();
  mBs->Stall (100000);
  ReportLine ("TSC %lu", (ReadTsc () - Start) / 100);
}

// One line of \bench.txt: the file name (up to 63 characters) and the count.
CONST CHAR8 *
RunLine (CONST CHAR8 *Line)
{
  CHAR16 Path[64];
  CHAR8  Name[64];
  UINTN  Length = 0;
  Path[Length]  = L'\\';
  while (*Line != 0 && *Line != ' ' && *Line != '\r' && *Line != '\n' && Length < 62) {
    Name[Length]     = *Line;
    Path[Length + 1] = (CHAR16)(UINT8)*Line;
    Length++;
    Line++;
  }

  Name[Length]      = 0;
  Path[Length + 1]  = 0;
  UINTN Repetitions = 0;
  while (*Line == ' ') {
    Line++;
  }

  while (*Line >= '0' && *Line <= '9') {
    Repetitions = Repetitions * 10 + (UINTN)(*Line++ - '0');
  }

  while (*Line != 0 && *Line != '\n') {
    Line++;
  }

  if (*Line == '\n') {
    Line++;
  }

  if (Length == 0) {
    return Line;
  }

  UINT8     *Image  = nullptr;
  UINTN      Size   = 0;
  EFI_STATUS Status = ReadFile (Path, &Image, &Size);
  if (EFI_ERROR (Status)) {
    ReportLine ("ERROR %a read %r", Name, Status);
    return Line;
  }

  for (UINTN Rep = 0; Rep < (Repetitions == 0 ? 1 : Repetitions); Rep++) {
    UINTN      SecondBefore = CountHandles (&mHiiSecondGuid);
    EFI_HANDLE Driver       = nullptr;
    UINT64     T0           = ReadTsc ();
    EFI_STATUS LoadStatus   = mBs->LoadImage (FALSE, mImage, nullptr, Image, Size, &Driver);
    UINT64     T1           = ReadTsc ();
    EFI_STATUS StartStatus  = EFI_NOT_STARTED;
    if (!EFI_ERROR (LoadStatus)) {
      UINTN ExitDataSize = 0;
      StartStatus        = mBs->StartImage (Driver, &ExitDataSize, nullptr);
    }

    UINT64  T2      = ReadTsc ();
    VOID   *Mask    = nullptr;
    BOOLEAN HasMask = !EFI_ERROR (StartStatus) && !EFI_ERROR (mBs->HandleProtocol (Driver, &mDebugMaskGuid, &Mask));
    ReportLine ("RUN %a %u 0x%lx 0x%lx %lu %lu %u %u", Name, (UINT32)Rep, LoadStatus, StartStatus, T1 - T0, T2 - T1,
                (UINT32)(CountHandles (&mHiiSecondGuid) - SecondBefore), (UINT32)HasMask);
  }

  mBs->FreePool (Image);
  return Line;
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
BenchAppEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  mImage = ImageHandle;
  mBs    = SystemTable->BootServices;
  ReportLine ("BENCH start");

  EFI_HANDLE Provider = nullptr;
  EFI_STATUS Status =
    mBs->InstallProtocolInterface (&Provider, &mHiiSourceGuid, EFI_NATIVE_INTERFACE, &mProviderInterface);
  if (EFI_ERROR (Status)) {
    ReportLine ("ERROR provider %r", Status);
    Finish ();
  }

  MeasureTsc ();
  UINT8 *List = nullptr;
  UINTN  Size = 0;
  Status      = ReadFile (reinterpret_cast<CONST CHAR16 *> (u"\\bench.txt"), &List, &Size);
  if (EFI_ERROR (Status)) {
    ReportLine ("ERROR bench.txt %r", Status);
    Finish ();
  }

  for (CONST CHAR8 *Line = (CONST CHAR8 *)List; *Line != 0;) {
    Line = RunLine (Line);
  }

  Finish ();
}
