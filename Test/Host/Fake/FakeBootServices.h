// A fake UEFI system table and boot services with a real protocol database,
// for host tests. Each call is recorded in the simulated platform's log (when
// one exists), so boot-service calls and hardware accesses form one ordered
// trace. Any service can be made to fail on its Nth next call. A service the
// fake does not implement is recorded too and then throws UnsupportedService:
// the test that called it fails, even when the code under test would ignore
// the status. Pool memory the fake hands out (LocateHandleBuffer's buffer,
// AllocatePoolCopy's) must go back through FreePool exactly once: freeing any other pointer, or
// one twice, stops the process, and so does one still held when the fake
// goes away.
#ifndef FAKE_BOOT_SERVICES_H_
#define FAKE_BOOT_SERVICES_H_

#include <Uefi.h>
#include <Protocol/LoadedImage.h>

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Fake {

// Index of a member in EFI_BOOT_SERVICES after the header.
enum class Service : UINT8 {
  RaiseTPL                            = 0,
  RestoreTPL                          = 1,
  FreePool                            = 6,
  InstallProtocolInterface            = 13,
  UninstallProtocolInterface          = 15,
  HandleProtocol                      = 16,
  InstallConfigurationTable           = 21,
  LocateHandleBuffer                  = 36,
  LocateProtocol                      = 37,
  InstallMultipleProtocolInterfaces   = 38,
  UninstallMultipleProtocolInterfaces = 39,
};

struct Call {
  Service    Which;
  EFI_TPL    TplAtCall;
  EFI_STATUS Result;
};

bool operator== (const EFI_GUID &A, const EFI_GUID &B);

struct UnsupportedService : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BootServices {
public:
  BootServices ();
  ~BootServices ();
  BootServices (const BootServices &)            = delete;
  BootServices &operator= (const BootServices &) = delete;

  static BootServices &Current ();

  EFI_SYSTEM_TABLE  *SystemTable () { return &mSystemTable; }
  EFI_BOOT_SERVICES *Table () { return &mTable; }

  // A handle as the firmware makes one for a loaded image; it carries a
  // loaded-image protocol whose Unload member tests can watch.
  EFI_HANDLE                 CreateImageHandle ();
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage (EFI_HANDLE ImageHandle) const;

  // Direct access to the database, bypassing failure injection and the log.
  EFI_STATUS              Install (EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface);
  VOID                   *Interface (EFI_HANDLE Handle, const EFI_GUID &Protocol) const;  // nullptr if absent
  std::vector<EFI_HANDLE> HandlesWith (const EFI_GUID &Protocol) const;
  bool                    HandleExists (EFI_HANDLE Handle) const;
  size_t                  ProtocolCount (EFI_HANDLE Handle) const;

  // The next call of Which fails with Status after Skip successful ones.
  void FailNext (Service Which, EFI_STATUS Status, unsigned Skip = 0);

  // Configuration table the system table points at.
  void SetConfigurationTable (std::vector<EFI_CONFIGURATION_TABLE> Entries);

  // Pool memory as a firmware protocol hands it out (a volume's
  // ReadSection, say): a copy of Size bytes, to be freed through FreePool.
  VOID *AllocatePoolCopy (const VOID *Bytes, size_t Size);

  // Pool buffers handed out and not yet freed.
  size_t PoolBuffersHeld () const;

  EFI_TPL           CurrentTpl = TPL_APPLICATION;
  std::vector<Call> Calls;
  unsigned          CallCount (Service Which) const;

  // Implementation of the services, called through the table.
  EFI_STATUS DoInstall (EFI_HANDLE *Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS DoUninstall (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS DoHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS DoLocateProtocol (EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS DoLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, UINTN *NoHandles,
                                   EFI_HANDLE **Buffer);
  EFI_STATUS DoInstallConfigurationTable (EFI_GUID *Guid, VOID *Table);
  EFI_STATUS DoFreePool (VOID *Buffer);
  bool       TakeInjectedFailure (Service Which, EFI_STATUS *Status);
  // Records a call of the member at Index (after the header) that the fake
  // does not implement, as failed with EFI_UNSUPPORTED, and throws.
  [[noreturn]] void RefuseUnsupported (UINT64 Index);
  EFI_STATUS        Finish (Service Which, EFI_STATUS Status);

  struct Protocol {
    EFI_GUID Guid;
    VOID    *Interface;
  };

  struct HandleRecord {
    bool                  Alive = true;
    std::vector<Protocol> Protocols;
  };

  HandleRecord *Lookup (EFI_HANDLE Handle) const;
  HandleRecord *NewHandle ();

private:
  struct Failure {
    Service    Which;
    EFI_STATUS Status;
    unsigned   Skip;
  };

  EFI_SYSTEM_TABLE                     mSystemTable {};
  EFI_BOOT_SERVICES                    mTable {};
  std::list<HandleRecord>              mHandles;  // stable addresses; dead handles stay allocated
  std::vector<Failure>                 mFailures;
  std::vector<EFI_CONFIGURATION_TABLE> mConfiguration;
  // Every pool buffer stays allocated until the fake goes, so a pointer is
  // never handed out twice and a second free of it is told from a first.
  struct PoolBuffer {
    std::vector<EFI_HANDLE> Handles;
    std::vector<UINT8>      Bytes;  // AllocatePoolCopy's, when Handles is empty
    bool                    Freed = false;

    VOID *Data () { return Handles.empty () ? (VOID *)Bytes.data () : (VOID *)Handles.data (); }
  };
  std::list<PoolBuffer>                mPool;
  std::list<EFI_LOADED_IMAGE_PROTOCOL> mImages;
};

}  // namespace Fake

#endif  // FAKE_BOOT_SERVICES_H_
