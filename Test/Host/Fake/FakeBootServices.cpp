// Fake boot services: protocol database, TPL, configuration table and
// failure injection.
#include "FakeBootServices.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "Sim/SimPlatform.h"

namespace Fake {
namespace {
// Stands in for UEFI boot services on the host: firmware code calls through a real
// EFI_BOOT_SERVICES table whose members are free functions in this file. Those functions get no
// object argument, so they reach the one live BootServices through this pointer, which the
// constructor sets and the destructor clears. A typical wrapper first asks TakeInjectedFailure for
// a planted status, otherwise runs the matching Do method on the handle, pool or configuration
// lists, and returns through Finish, which records the call. Tests use the public helpers to
// prepare and inspect the same lists without adding to that record.
BootServices *gCurrent = nullptr;

const EFI_GUID kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

// Services this fake does not provide, with the member's own signature so
// the call itself is well-formed: recorded in the trace and refused by
// throwing, which fails the test (or crashes the fuzz target) that made it.
template <typename Fn, UINT64 Index>
struct Unsupported;

// Takes the return and argument types apart from the member's function pointer type, so Call
// matches the table slot exactly without a cast. Index is a template argument because a plain
// function pointer can carry no data: each service needs its own instantiation to know which one
// was called. Call has no return statement, which holds only because RefuseUnsupported throws.
template <typename R, typename... Args, UINT64 Index>
struct Unsupported<R (*) (Args...), Index> {
  static R Call (Args...) { BootServices::Current ().RefuseUnsupported (Index); }
};

// The member's index after the table header, as the trace records it.
constexpr UINT64
ServiceIndex (UINTN Offset)
{
  // With 8-byte pointers the header takes 24 bytes, so RaiseTPL at offset 24 gives 0, RestoreTPL
  // at 32 gives 1 and AllocatePages at 40 gives 2.
  return (Offset - sizeof (EFI_TABLE_HEADER)) / sizeof (VOID *);
}

// Indexed by ServiceIndex and filled by the UNSUPPORTED macro; RefuseUnsupported reads it for its
// message. The size counts the header's words too, so the array is slightly longer than the
// highest index needs.
const char *gUnsupportedNames[sizeof (EFI_BOOT_SERVICES) / sizeof (VOID *)];

// Raising to the current level is allowed, going lower aborts: the service returns the old level,
// not a status, so it has no way to report the misuse to its caller.
EFI_TPL EFIAPI
FakeRaiseTpl (EFI_TPL NewTpl)
{
  BootServices &Bs  = BootServices::Current ();
  EFI_TPL       Old = Bs.CurrentTpl;
  if (NewTpl < Old) {
    std::fprintf (stderr, "FakeBootServices: RaiseTPL to %llu below current %llu\n", (unsigned long long)NewTpl,
                  (unsigned long long)Old);
    std::abort ();
  }

  // Recorded before the level changes, so the trace shows the level the caller was running at.
  Bs.Finish (Service::RaiseTPL, EFI_SUCCESS);
  Bs.CurrentTpl = NewTpl;
  return Old;
}

VOID EFIAPI
FakeRestoreTpl (EFI_TPL OldTpl)
{
  BootServices &Bs = BootServices::Current ();
  if (OldTpl > Bs.CurrentTpl) {
    std::fprintf (stderr, "FakeBootServices: RestoreTPL to %llu above current %llu\n", (unsigned long long)OldTpl,
                  (unsigned long long)Bs.CurrentTpl);
    std::abort ();
  }

  // Lowered before recording, the reverse of FakeRaiseTpl: a raise from 4 to 8 is logged at 4, and
  // so is the restore back to 4.
  Bs.CurrentTpl = OldTpl;
  Bs.Finish (Service::RestoreTPL, EFI_SUCCESS);
}

EFI_STATUS EFIAPI
FakeFreePool (VOID *Buffer)
{
  BootServices &Bs = BootServices::Current ();
  // Only a successful free gets as far as this Finish, since DoFreePool logs a bad pointer itself
  // and then aborts. Injected failures are not consulted here, nor in the two TPL services.
  return Bs.Finish (Service::FreePool, Bs.DoFreePool (Buffer));
}

// A planted failure is taken before the arguments are looked at, so the handle and the database
// stay untouched even when the call would have succeeded. The other wrappers that support
// injection keep this order.
EFI_STATUS EFIAPI
FakeInstallProtocolInterface (EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType, VOID *Interface)
{
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (!Bs.TakeInjectedFailure (Service::InstallProtocolInterface, &Status)) {
    Status =
      (InterfaceType != EFI_NATIVE_INTERFACE) ? EFI_INVALID_PARAMETER : Bs.DoInstall (Handle, Protocol, Interface);
  }

  return Bs.Finish (Service::InstallProtocolInterface, Status);
}

EFI_STATUS EFIAPI
FakeUninstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (!Bs.TakeInjectedFailure (Service::UninstallProtocolInterface, &Status)) {
    Status = Bs.DoUninstall (Handle, Protocol, Interface);
  }

  return Bs.Finish (Service::UninstallProtocolInterface, Status);
}

EFI_STATUS EFIAPI
FakeHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (!Bs.TakeInjectedFailure (Service::HandleProtocol, &Status)) {
    Status = Bs.DoHandleProtocol (Handle, Protocol, Interface);
  }

  return Bs.Finish (Service::HandleProtocol, Status);
}

EFI_STATUS EFIAPI
FakeInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (!Bs.TakeInjectedFailure (Service::InstallConfigurationTable, &Status)) {
    Status = Bs.DoInstallConfigurationTable (Guid, Table);
  }

  return Bs.Finish (Service::InstallConfigurationTable, Status);
}

// SearchKey is ignored because DoLocateHandleBuffer accepts only ByProtocol searches, which select
// by GUID alone.
EFI_STATUS EFIAPI
FakeLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, UINTN *NoHandles,
                        EFI_HANDLE **Buffer)
{
  (void)SearchKey;
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (!Bs.TakeInjectedFailure (Service::LocateHandleBuffer, &Status)) {
    Status = Bs.DoLocateHandleBuffer (SearchType, Protocol, NoHandles, Buffer);
  }

  return Bs.Finish (Service::LocateHandleBuffer, Status);
}

// Registration is ignored, so a lookup that passes one gets the same first match as a lookup
// without it.
EFI_STATUS EFIAPI
FakeLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  (void)Registration;
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (!Bs.TakeInjectedFailure (Service::LocateProtocol, &Status)) {
    Status = Bs.DoLocateProtocol (Protocol, Interface);
  }

  return Bs.Finish (Service::LocateProtocol, Status);
}

// The (GUID, interface) pairs of a multiple-protocol call, up to the NULL
// that ends them.
std::vector<BootServices::Protocol>
ReadProtocolPairs (va_list Args)
{
  // The terminating NULL is read as a GUID and has no interface after it, so the loop must test
  // the GUID before fetching the second argument. A list that starts with NULL gives no pairs, and
  // both multiple-protocol calls then succeed without changing anything.
  std::vector<BootServices::Protocol> Pairs;
  for (EFI_GUID *Guid = va_arg (Args, EFI_GUID *); Guid != nullptr; Guid = va_arg (Args, EFI_GUID *)) {
    VOID *Interface = va_arg (Args, VOID *);
    Pairs.push_back ({ *Guid, Interface });
  }

  return Pairs;
}

// Installs every (GUID, interface) pair or none: on a failure the pairs
// already installed are taken off again, as UEFI 2.10, 7.3 requires.
EFI_STATUS EFIAPI
FakeInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...)
{
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (Bs.TakeInjectedFailure (Service::InstallMultipleProtocolInterfaces, &Status)) {
    return Bs.Finish (Service::InstallMultipleProtocolInterfaces, Status);
  }

  if (Handle == nullptr) {
    return Bs.Finish (Service::InstallMultipleProtocolInterfaces, EFI_INVALID_PARAMETER);
  }

  va_list Args;
  va_start (Args, Handle);
  std::vector<BootServices::Protocol> Pairs = ReadProtocolPairs (Args);
  va_end (Args);

  // Kept for the rollback, because the first DoInstall on a null handle writes the new handle into
  // *Handle. That write is also what puts the later pairs on the same handle.
  EFI_HANDLE                          Original = *Handle;
  std::vector<BootServices::Protocol> Done;
  Status = EFI_SUCCESS;
  for (BootServices::Protocol &Pair : Pairs) {
    Status = Bs.DoInstall (Handle, &Pair.Guid, Pair.Interface);
    if (EFI_ERROR (Status)) {
      break;
    }

    Done.push_back (Pair);
  }

  if (EFI_ERROR (Status)) {
    // Only the pairs in Done are removed, not the one that failed. For the GUIDs A, B, A on a null
    // handle, the third is refused as a duplicate, A and B come off, the new handle dies with its
    // last protocol, and the caller's handle goes back to null.
    for (BootServices::Protocol &Pair : Done) {
      Bs.DoUninstall (*Handle, &Pair.Guid, Pair.Interface);
    }

    *Handle = Original;
  }

  return Bs.Finish (Service::InstallMultipleProtocolInterfaces, Status);
}

// Removes every pair or none.
EFI_STATUS EFIAPI
FakeUninstallMultipleProtocolInterfaces (EFI_HANDLE Handle, ...)
{
  BootServices &Bs = BootServices::Current ();
  EFI_STATUS    Status;
  if (Bs.TakeInjectedFailure (Service::UninstallMultipleProtocolInterfaces, &Status)) {
    return Bs.Finish (Service::UninstallMultipleProtocolInterfaces, Status);
  }

  va_list Args;
  va_start (Args, Handle);
  std::vector<BootServices::Protocol> Pairs = ReadProtocolPairs (Args);
  va_end (Args);

  BootServices::HandleRecord *Record = Bs.Lookup (Handle);
  // Checking the whole list before removing anything gives the all-or-none result without a
  // rollback: with two pairs, a wrong interface pointer in the second leaves the first installed.
  for (BootServices::Protocol &Pair : Pairs) {
    if (Record == nullptr || Bs.Interface (Handle, Pair.Guid) != Pair.Interface) {
      return Bs.Finish (Service::UninstallMultipleProtocolInterfaces, EFI_INVALID_PARAMETER);
    }
  }

  for (BootServices::Protocol &Pair : Pairs) {
    Bs.DoUninstall (Handle, &Pair.Guid, Pair.Interface);
  }

  return Bs.Finish (Service::UninstallMultipleProtocolInterfaces, EFI_SUCCESS);
}
}  // namespace

// Comparing raw bytes is valid because EFI_GUID's fields of 4, 2, 2 and 8 bytes leave no padding
// between them.
bool
operator== (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

// A second live instance aborts, because the table functions could not tell which one a call was
// meant for. A test must therefore destroy one fake before building the next.
BootServices::BootServices ()
{
  if (gCurrent != nullptr) {
    std::fprintf (stderr, "FakeBootServices: only one at a time\n");
    std::abort ();
  }

  gCurrent = this;

  mTable.Hdr.Signature  = EFI_BOOT_SERVICES_SIGNATURE;
  mTable.Hdr.Revision   = (2 << 16) | 70;
  mTable.Hdr.HeaderSize = sizeof (mTable);

// Points the member at its refusing stub and stores its name under the same index. ServiceIndex
// has to be constexpr, as its result is used as a template argument here.
#define UNSUPPORTED(Member)                                                                                           \
  mTable.Member = &Unsupported<decltype (mTable.Member), ServiceIndex (OFFSET_OF (EFI_BOOT_SERVICES, Member))>::Call; \
  gUnsupportedNames[ServiceIndex (OFFSET_OF (EFI_BOOT_SERVICES, Member))] = #Member
  UNSUPPORTED (AllocatePages);
  UNSUPPORTED (FreePages);
  UNSUPPORTED (GetMemoryMap);
  UNSUPPORTED (AllocatePool);
  UNSUPPORTED (CreateEvent);
  UNSUPPORTED (SetTimer);
  UNSUPPORTED (WaitForEvent);
  UNSUPPORTED (SignalEvent);
  UNSUPPORTED (CloseEvent);
  UNSUPPORTED (CheckEvent);
  UNSUPPORTED (ReinstallProtocolInterface);
  UNSUPPORTED (RegisterProtocolNotify);
  UNSUPPORTED (LocateHandle);
  UNSUPPORTED (LocateDevicePath);
  UNSUPPORTED (LoadImage);
  UNSUPPORTED (StartImage);
  UNSUPPORTED (Exit);
  UNSUPPORTED (UnloadImage);
  UNSUPPORTED (ExitBootServices);
  UNSUPPORTED (GetNextMonotonicCount);
  UNSUPPORTED (Stall);
  UNSUPPORTED (SetWatchdogTimer);
  UNSUPPORTED (ConnectController);
  UNSUPPORTED (DisconnectController);
  UNSUPPORTED (OpenProtocol);
  UNSUPPORTED (CloseProtocol);
  UNSUPPORTED (OpenProtocolInformation);
  UNSUPPORTED (ProtocolsPerHandle);
  UNSUPPORTED (CalculateCrc32);
  UNSUPPORTED (CopyMem);
  UNSUPPORTED (SetMem);
  UNSUPPORTED (CreateEventEx);
#undef UNSUPPORTED

  // To implement another service, take its name off the list above and assign its function here.
  mTable.RaiseTPL                            = FakeRaiseTpl;
  mTable.RestoreTPL                          = FakeRestoreTpl;
  mTable.FreePool                            = FakeFreePool;
  mTable.InstallProtocolInterface            = FakeInstallProtocolInterface;
  mTable.UninstallProtocolInterface          = FakeUninstallProtocolInterface;
  mTable.HandleProtocol                      = FakeHandleProtocol;
  mTable.InstallConfigurationTable           = FakeInstallConfigurationTable;
  mTable.LocateHandleBuffer                  = FakeLocateHandleBuffer;
  mTable.LocateProtocol                      = FakeLocateProtocol;
  mTable.InstallMultipleProtocolInterfaces   = FakeInstallMultipleProtocolInterfaces;
  mTable.UninstallMultipleProtocolInterfaces = FakeUninstallMultipleProtocolInterfaces;

  mSystemTable.Hdr.Signature        = EFI_SYSTEM_TABLE_SIGNATURE;
  mSystemTable.Hdr.Revision         = (2 << 16) | 70;
  mSystemTable.Hdr.HeaderSize       = sizeof (mSystemTable);
  mSystemTable.BootServices         = &mTable;
  mSystemTable.NumberOfTableEntries = 0;
  mSystemTable.ConfigurationTable   = nullptr;
}

// A buffer still held at this point is a leak in the code under test, and it ends the whole
// process instead of failing one test. Buffers from AllocatePoolCopy count as well as those from
// LocateHandleBuffer.
BootServices::~BootServices ()
{
  gCurrent = nullptr;
  if (PoolBuffersHeld () != 0) {
    std::fprintf (stderr, "FakeBootServices: %zu pool buffer(s) never freed\n", PoolBuffersHeld ());
    std::abort ();
  }
}

// Gives a test a buffer that the code under test is expected to release with FreePool. The copy
// belongs to mPool, and freeing only marks the entry, so a second free of the same address can be
// recognised.
VOID *
BootServices::AllocatePoolCopy (const VOID *Bytes, size_t Size)
{
  const UINT8 *From = static_cast<const UINT8 *> (Bytes);
  mPool.push_back ({ {}, std::vector<UINT8> (From, From + Size) });
  return mPool.back ().Data ();
}

size_t
BootServices::PoolBuffersHeld () const
{
  size_t Held = 0;
  for (const PoolBuffer &Buffer : mPool) {
    Held += Buffer.Freed ? 0 : 1;
  }

  return Held;
}

BootServices &
BootServices::Current ()
{
  if (gCurrent == nullptr) {
    std::fprintf (stderr, "FakeBootServices: boot-service call with no fake in place\n");
    std::abort ();
  }

  return *gCurrent;
}

// The record's own address serves as the EFI_HANDLE, so records must not move while a handle to
// them is in use.
BootServices::HandleRecord *
BootServices::NewHandle ()
{
  mHandles.emplace_back ();
  return &mHandles.back ();
}

// Compares addresses and never dereferences the handle passed in, so a stale or made-up value
// simply yields null. A handle whose last protocol was removed keeps its record with Alive
// cleared, and is treated as nonexistent from then on.
BootServices::HandleRecord *
BootServices::Lookup (EFI_HANDLE Handle) const
{
  for (const HandleRecord &Record : mHandles) {
    if (&Record == Handle) {
      return Record.Alive ? const_cast<HandleRecord *> (&Record) : nullptr;
    }
  }

  return nullptr;
}

// The installed interface is the address of the mImages element, so that element must stay put as
// further images are added. Fields not set here start as zero, which is why Unload is null until
// someone writes it.
EFI_HANDLE
BootServices::CreateImageHandle ()
{
  mImages.emplace_back ();
  EFI_LOADED_IMAGE_PROTOCOL &Image = mImages.back ();
  Image.Revision                   = 0x1000;
  Image.SystemTable                = &mSystemTable;

  EFI_HANDLE Handle = nullptr;
  Install (&Handle, kLoadedImageGuid, &Image);
  return Handle;
}

EFI_LOADED_IMAGE_PROTOCOL *
BootServices::LoadedImage (EFI_HANDLE ImageHandle) const
{
  return static_cast<EFI_LOADED_IMAGE_PROTOCOL *> (Interface (ImageHandle, kLoadedImageGuid));
}

// Goes straight to DoInstall, so a test's own set-up neither shows up in Calls nor uses up a
// failure planted with FailNext. The local copy provides the non-const GUID pointer that DoInstall
// takes.
EFI_STATUS
BootServices::Install (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface)
{
  EFI_GUID Copy = Protocol;
  return DoInstall (Handle, &Copy, Interface);
}

VOID *
BootServices::Interface (EFI_HANDLE Handle, const EFI_GUID &Protocol) const
{
  HandleRecord *Record = Lookup (Handle);
  if (Record == nullptr) {
    return nullptr;
  }

  for (const auto &Entry : Record->Protocols) {
    if (Entry.Guid == Protocol) {
      return Entry.Interface;
    }
  }

  return nullptr;
}

// Handles come in order of creation. One handle cannot appear twice, because DoInstall refuses a
// GUID the handle already carries.
std::vector<EFI_HANDLE>
BootServices::HandlesWith (const EFI_GUID &Protocol) const
{
  std::vector<EFI_HANDLE> Result;
  for (const HandleRecord &Record : mHandles) {
    if (!Record.Alive) {
      continue;
    }

    for (const auto &Entry : Record.Protocols) {
      if (Entry.Guid == Protocol) {
        Result.push_back (const_cast<HandleRecord *> (&Record));
      }
    }
  }

  return Result;
}

bool
BootServices::HandleExists (EFI_HANDLE Handle) const
{
  return Lookup (Handle) != nullptr;
}

size_t
BootServices::ProtocolCount (EFI_HANDLE Handle) const
{
  HandleRecord *Record = Lookup (Handle);
  return Record == nullptr ? 0 : Record->Protocols.size ();
}

// Skip is the number of calls to that service let through first: with Skip 2 the first two run
// normally and the third gets Status. Each entry fires once.
void
BootServices::FailNext (Service Which, EFI_STATUS Status, unsigned Skip)
{
  mFailures.push_back ({ Which, Status, Skip });
}

// The system table points directly into mConfiguration's storage, so count and pointer must be
// refreshed together after a change, and a table pointer read earlier may go stale. Taking Entries
// by value lets DoInstallConfigurationTable pass mConfiguration itself.
void
BootServices::SetConfigurationTable (std::vector<EFI_CONFIGURATION_TABLE> Entries)
{
  mConfiguration                    = std::move (Entries);
  mSystemTable.NumberOfTableEntries = mConfiguration.size ();
  mSystemTable.ConfigurationTable   = mConfiguration.empty () ? nullptr : mConfiguration.data ();
}

// Counts attempts, not successes: injected failures and refused unsupported calls are in Calls
// too.
unsigned
BootServices::CallCount (Service Which) const
{
  unsigned Count = 0;
  for (const Call &C : Calls) {
    Count += (C.Which == Which) ? 1 : 0;
  }

  return Count;
}

// Only the oldest entry for the service is considered on a call. Planting E1 with Skip 1 and then
// E2 with Skip 0 lets call one through, fails call two with E1 and call three with E2. Status is
// written only when true is returned.
bool
BootServices::TakeInjectedFailure (Service Which, EFI_STATUS *Status)
{
  for (auto It = mFailures.begin (); It != mFailures.end (); ++It) {
    if (It->Which != Which) {
      continue;
    }

    if (It->Skip > 0) {
      It->Skip--;
      return false;
    }

    *Status = It->Status;
    mFailures.erase (It);
    return true;
  }

  return false;
}

void
BootServices::RefuseUnsupported (UINT64 Index)
{
  // Recorded before the throw, so the trace still shows the refused call if the exception is
  // caught.
  Finish (static_cast<Service> (Index), EFI_UNSUPPORTED);
  throw UnsupportedService (std::string ("the fake boot services do not implement ") + gUnsupportedNames[Index]);
}

// Status passes through unchanged so wrappers can record and return in one step. The simulated
// platform's log is optional, but when one exists the call lands there in sequence with the port
// accesses.
EFI_STATUS
BootServices::Finish (Service Which, EFI_STATUS Status)
{
  Calls.push_back ({ Which, CurrentTpl, Status });
  if (Sim::Platform::Exists ()) {
    Sim::Platform::Current ().RecordBootServiceCall (static_cast<UINT64> (Which), Status);
  }

  return Status;
}

EFI_STATUS
BootServices::DoInstall (EFI_HANDLE *Handle, EFI_GUID *Protocol, VOID *Interface)
{
  if (Handle == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // A new record is made only after the null checks, and *Handle is written only on success, so a
  // refused call leaves no empty handle behind.
  HandleRecord *Record;
  if (*Handle == nullptr) {
    Record = NewHandle ();
  } else {
    Record = Lookup (*Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }

    for (const auto &Entry : Record->Protocols) {
      if (Entry.Guid == *Protocol) {
        return EFI_INVALID_PARAMETER;  // already on this handle, as OVMF answers
      }
    }
  }

  Record->Protocols.push_back ({ *Protocol, Interface });
  *Handle = Record;
  return EFI_SUCCESS;
}

// GUID and interface pointer must both match; the right GUID with another pointer gives
// EFI_NOT_FOUND, while a dead or unknown handle gives EFI_INVALID_PARAMETER.
EFI_STATUS
BootServices::DoUninstall (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  HandleRecord *Record = Lookup (Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  for (auto It = Record->Protocols.begin (); It != Record->Protocols.end (); ++It) {
    if (It->Guid == *Protocol && It->Interface == Interface) {
      Record->Protocols.erase (It);
      // A handle with no protocols left ceases to exist.
      Record->Alive = !Record->Protocols.empty ();
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
BootServices::DoHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  HandleRecord *Record = Lookup (Handle);
  if (Record == nullptr || Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  for (const auto &Entry : Record->Protocols) {
    if (Entry.Guid == *Protocol) {
      *Interface = Entry.Interface;
      return EFI_SUCCESS;
    }
  }

  // A live handle without the protocol answers EFI_UNSUPPORTED, where DoLocateProtocol's
  // database-wide miss is EFI_NOT_FOUND. *Interface is left as it was.
  return EFI_UNSUPPORTED;
}

EFI_STATUS
BootServices::DoLocateProtocol (EFI_GUID *Protocol, VOID **Interface)
{
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // The oldest live handle carrying the GUID wins, so a later installation of the same GUID stays
  // hidden from this lookup until the earlier one is removed.
  for (const HandleRecord &Record : mHandles) {
    if (!Record.Alive) {
      continue;
    }

    for (const auto &Entry : Record.Protocols) {
      if (Entry.Guid == *Protocol) {
        *Interface = Entry.Interface;
        return EFI_SUCCESS;
      }
    }
  }

  // The firmware leaves the out-parameter untouched on a miss; so does the fake.
  return EFI_NOT_FOUND;
}

EFI_STATUS
BootServices::DoLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, UINTN *NoHandles,
                                    EFI_HANDLE **Buffer)
{
  if (SearchType != ByProtocol || Protocol == nullptr || NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  std::vector<EFI_HANDLE> Found = HandlesWith (*Protocol);
  if (Found.empty ()) {
    return EFI_NOT_FOUND;  // nothing allocated, nothing to free
  }

  // Found is empty after the move, so the count and pointer are taken from the pool entry. The
  // caller now owes a FreePool for the array, or the destructor aborts.
  mPool.push_back ({ std::move (Found), {} });
  *NoHandles = mPool.back ().Handles.size ();
  *Buffer    = mPool.back ().Handles.data ();
  return EFI_SUCCESS;
}

EFI_STATUS
BootServices::DoFreePool (VOID *Buffer)
{
  for (PoolBuffer &Held : mPool) {
    if (Held.Data () == Buffer && !Held.Freed) {
      Held.Freed = true;
      return EFI_SUCCESS;
    }
  }

  // Firmware would corrupt its pool or fault here: the caller is wrong.
  Finish (Service::FreePool, EFI_INVALID_PARAMETER);
  std::fprintf (stderr, "FakeBootServices: FreePool (%p) of a buffer it did not hand out or already freed\n", Buffer);
  std::abort ();
}

EFI_STATUS
BootServices::DoInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // For a GUID already listed, a null Table removes the entry and any other value replaces the
  // pointer in place, so a GUID added here is not listed twice. Erasing inside the loop is fine
  // because the function returns before the iterator is used again.
  for (auto It = mConfiguration.begin (); It != mConfiguration.end (); ++It) {
    if (It->VendorGuid == *Guid) {
      if (Table == nullptr) {
        mConfiguration.erase (It);
      } else {
        It->VendorTable = Table;
      }

      SetConfigurationTable (mConfiguration);
      return EFI_SUCCESS;
    }
  }

  // Reached only when the GUID is not listed, so a null Table asks to remove something that is not
  // there.
  if (Table == nullptr) {
    return EFI_NOT_FOUND;
  }

  mConfiguration.push_back ({ *Guid, Table });
  SetConfigurationTable (mConfiguration);
  return EFI_SUCCESS;
}

}  // namespace Fake
