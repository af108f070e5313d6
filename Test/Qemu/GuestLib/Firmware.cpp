/** @file
  Boot-service helpers the scenarios share: the protocol database, the
  configuration table, files on the application's own volume, and loading
  and starting the driver image.
**/
#include "QemuGuestLib.h"

#include <Guid/GlobalVariable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {
// Wraps UEFI boot and runtime services so that scenarios can find handles, swap configuration
// tables, read files and variables, and run a driver image. Reading a file goes from the
// application's image handle to its device, then to that volume's root, and from there through
// measuring, allocating and reading. A driver's bytes pass through LoadDriverImage, whose handle
// StartDriverImage then starts. Failures mostly come back as EFI_STATUS with the outputs cleared;
// the Secure Boot check reports on the debug channel instead.
EFI_GUID mLoadedImageProtocolGuid      = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID mSimpleFileSystemProtocolGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID mGlobalVariableGuid           = EFI_GLOBAL_VARIABLE;

// SetPosition to this offset moves to the end of the file.
constexpr UINT64 EndOfFile = MAX_UINT64;

// The root directory of the volume the application was loaded from.
EFI_STATUS
OpenOwnVolume (EFI_FILE_PROTOCOL **Root)
{
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status = GetProtocol (gImageHandle, &mLoadedImageProtocolGuid, reinterpret_cast<VOID **> (&LoadedImage));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status =
    GetProtocol (LoadedImage->DeviceHandle, &mSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **> (&FileSystem));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return FileSystem->OpenVolume (FileSystem, Root);
}

// The file's size, found by moving to its end; leaves the position at 0.
EFI_STATUS
MeasureFile (EFI_FILE_PROTOCOL *File, UINTN *Size)
{
  // A directory refuses a seek to a nonzero position, so a path that names one ends here with an
  // error.
  EFI_STATUS Status = File->SetPosition (File, EndOfFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT64 End = 0;
  Status     = File->GetPosition (File, &End);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  *Size = (UINTN)End;
  return File->SetPosition (File, 0);
}

// Reads exactly Size bytes; a file system may hand them out in pieces.
EFI_STATUS
ReadAll (EFI_FILE_PROTOCOL *File, UINT8 *Buffer, UINTN Size)
{
  UINTN Done = 0;
  while (Done < Size) {
    UINTN      Chunk  = Size - Done;
    // Chunk goes in as the room left and comes back as the bytes delivered. With Size 100 and a
    // first read of 60, the second asks for 40 at Buffer + 60. A Size of 0 succeeds without any
    // read.
    EFI_STATUS Status = File->Read (File, &Chunk, Buffer + Done);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    // Without this exit, a file that ends early would keep the loop spinning, since a read at the
    // end succeeds with 0 bytes.
    if (Chunk == 0) {
      return EFI_END_OF_FILE;  // shorter than its own size said
    }

    Done += Chunk;
  }

  return EFI_SUCCESS;
}
}  // namespace

EFI_STATUS
FindHandlesByProtocol (IN EFI_GUID *Protocol, OUT UINTN *Count, OUT EFI_HANDLE **Handles)
{
  *Count            = 0;
  *Handles          = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer (ByProtocol, Protocol, NULL, Count, Handles);
  // Clearing both outputs again keeps a failed search from leaving values behind that a caller
  // might count or free.
  if (EFI_ERROR (Status)) {
    *Count   = 0;
    *Handles = nullptr;
  }

  return Status;
}

UINTN
CountHandlesByProtocol (IN EFI_GUID *Protocol)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  // Any error counts as 0, not just EFI_NOT_FOUND; the handle buffer exists only on success, so
  // only then is it freed.
  if (!EFI_ERROR (FindHandlesByProtocol (Protocol, &Count, &Handles))) {
    gBS->FreePool (Handles);
  }

  return Count;
}

EFI_STATUS
GetProtocol (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface)
{
  *Interface = NULL;
  return gBS->HandleProtocol (Handle, Protocol, Interface);
}

EFI_STATUS
InstallOnNewHandle (IN EFI_GUID *Protocol, IN VOID *Interface, OUT EFI_HANDLE *Handle)
{
  *Handle = NULL;
  // The NULL stored in *Handle is what makes the firmware create a handle and write it back.
  return gBS->InstallProtocolInterface (Handle, Protocol, EFI_NATIVE_INTERFACE, Interface);
}

EFI_STATUS
InstallOnHandle (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN VOID *Interface)
{
  // Passes the address of the local parameter, so the caller's variable stays untouched. Handle
  // must not be NULL: the firmware would then create a new handle that the caller never learns of.
  return gBS->InstallProtocolInterface (&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface);
}

VOID *
FindConfigurationTable (IN EFI_GUID *Guid)
{
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

EFI_STATUS
ReplaceConfigurationTable (IN EFI_GUID *Guid, IN VOID *Table, OUT VOID **Previous OPTIONAL)
{
  // The old table has to be looked up before the install, which overwrites or removes the entry.
  if (Previous != NULL) {
    *Previous = FindConfigurationTable (Guid);
  }

  return gBS->InstallConfigurationTable (Guid, Table);
}

BOOLEAN
IsImageResident (IN EFI_HANDLE Handle)
{
  // The firmware checks the handle against its database first, so a handle
  // it has freed gives an error rather than a fault.
  VOID *LoadedImage = NULL;
  return !EFI_ERROR (GetProtocol (Handle, &mLoadedImageProtocolGuid, &LoadedImage));
}

EFI_STATUS
ReadOwnVolumeFile (IN CONST char16_t *Path, OUT VOID **Buffer, OUT UINTN *Size)
{
  *Buffer = NULL;
  *Size   = 0;

  EFI_FILE_PROTOCOL *Root   = nullptr;
  EFI_STATUS         Status = OpenOwnVolume (&Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The file protocol takes a CHAR16 path; char16_t literals have its layout.
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = Root->Open (Root, &File, reinterpret_cast<CHAR16 *> (const_cast<char16_t *> (Path)), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR (Status)) {
    Root->Close (Root);
    return Status;
  }

  UINTN Length = 0;
  Status       = MeasureFile (File, &Length);

  VOID *Content = NULL;
  if (!EFI_ERROR (Status)) {
    // The extra byte holds the terminator, so an empty file still yields a valid one-byte buffer;
    // *Size leaves that byte out.
    Status = gBS->AllocatePool (EfiLoaderData, Length + 1, &Content);
  }

  if (!EFI_ERROR (Status)) {
    Status                                 = ReadAll (File, static_cast<UINT8 *> (Content), Length);
    static_cast<UINT8 *> (Content)[Length] = 0;
  }

  // Reached whether or not measuring, allocating and reading worked, so both handles are closed on
  // each path.
  File->Close (File);
  Root->Close (Root);

  if (EFI_ERROR (Status)) {
    // Content is set here only when the allocation worked and the read then failed; the caller
    // sees NULL and 0, never a partial file.
    if (Content != NULL) {
      gBS->FreePool (Content);
    }

    return Status;
  }

  *Buffer = Content;
  *Size   = Length;
  return EFI_SUCCESS;
}

EFI_STATUS
ReadGlobalByte (IN CONST char16_t *Name, OUT UINT8 *Value)
{
  UINT8      Data   = 0;
  UINTN      Size   = sizeof (Data);
  EFI_STATUS Status = gST->RuntimeServices->GetVariable (reinterpret_cast<CHAR16 *> (const_cast<char16_t *> (Name)),
                                                         &mGlobalVariableGuid, nullptr, &Size, &Data);
  *Value            = Data;
  // A variable longer than one byte already fails in GetVariable, because Size offers room for
  // one. On an error *Value normally stays 0, so callers must look at the status to tell absent
  // from zero.
  return (!EFI_ERROR (Status) && Size != sizeof (Data)) ? EFI_BAD_BUFFER_SIZE : Status;
}

VOID
CheckSecureBootOption (IN CONST CHAR8 *Arguments)
{
  UINT8      SecureBoot  = 0;
  UINT8      SetupMode   = 0;
  EFI_STATUS BootStatus  = ReadGlobalByte (u"SecureBoot", &SecureBoot);
  EFI_STATUS SetupStatus = ReadGlobalByte (u"SetupMode", &SetupMode);
  ReportLine ("INFO secure-boot %u (%r) setup-mode %u (%r)", SecureBoot, BootStatus, SetupMode, SetupStatus);

  UINT64 Wanted = 0;
  // The INFO line above is written in either case; without a usable option nothing is checked
  // here.
  if (!FindOption (Arguments, "secure-boot", &Wanted)) {
    return;
  }

  if (Wanted == 1) {
    Check ("secure-boot-on", !EFI_ERROR (BootStatus) && SecureBoot == 1, "SecureBoot: %r, %u", BootStatus, SecureBoot);
    Check ("setup-mode-off", !EFI_ERROR (SetupStatus) && SetupMode == 0, "SetupMode: %r, %u", SetupStatus, SetupMode);
  } else {
    // An absent SecureBoot variable counts as off. A value other than 0 or 1 also lands here and
    // fails: secure-boot=2 makes Wanted == 0 false whatever the firmware says.
    Check ("secure-boot-off", Wanted == 0 && (EFI_ERROR (BootStatus) || SecureBoot == 0),
           "secure-boot=%lu wanted; SecureBoot: %r, %u", Wanted, BootStatus, SecureBoot);
  }
}

EFI_STATUS
LoadDriverImage (IN VOID *Buffer, IN UINTN Size, OUT EFI_HANDLE *DriverImage)
{
  *DriverImage = NULL;
  // No device path: the image comes from memory, as a dispatcher hands it.
  return gBS->LoadImage (FALSE, gImageHandle, nullptr, Buffer, Size, DriverImage);
}

EFI_STATUS
StartDriverImage (IN EFI_HANDLE DriverImage, OUT UINTN *Breakpoints)
{
  // The handler's counter runs on across drivers, so the difference gives this start's share: 3
  // before and 5 after reports 2. CatchBreakpoints must have succeeded earlier for breakpoints to
  // be counted.
  UINTN      Before       = BreakpointCount ();
  UINTN      ExitDataSize = 0;
  EFI_STATUS Status       = gBS->StartImage (DriverImage, &ExitDataSize, nullptr);
  *Breakpoints            = BreakpointCount () - Before;
  return Status;
}
