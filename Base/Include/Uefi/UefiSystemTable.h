/** @file
  UEFI system table, boot services and the types their members take, as
  every UEFI firmware lays them out.

  Every member of EFI_BOOT_SERVICES is declared, in the firmware's table
  order: the firmware calls through this table by offset, so a missing or misplaced
  member would send a call to the wrong service. The layout is pinned by
  static_asserts at the end of this file.
**/
#ifndef UEFI_SYSTEM_TABLE_H_
#define UEFI_SYSTEM_TABLE_H_

#include <Uefi/UefiBaseType.h>

// Everything down to BASE_EXTERN_C_END is a plain C declaration. The layout checks follow it,
// under __cplusplus, because static_assert in that form needs C++.
BASE_EXTERN_C_BEGIN

//
// Task priority levels.
//
#define TPL_APPLICATION 4
#define TPL_CALLBACK    8
#define TPL_NOTIFY      16
#define TPL_HIGH_LEVEL  31

typedef enum {
  // The sole enumerator has value 0, yet the type must still occupy 32 bits, which a static_assert
  // below checks.
  EFI_NATIVE_INTERFACE
} EFI_INTERFACE_TYPE;

// The values 0, 1 and 2 are part of the firmware interface. AllHandles ignores both Protocol and
// SearchKey, ByRegisterNotify reads SearchKey (the Registration value from
// RegisterProtocolNotify), and ByProtocol reads Protocol.
typedef enum {
  AllHandles,
  ByRegisterNotify,
  ByProtocol
} EFI_LOCATE_SEARCH_TYPE;

// The type decides how AllocatePages reads *Memory on entry: ignored for AllocateAnyPages, an
// upper limit for AllocateMaxAddress, the exact start for AllocateAddress. MaxAllocateType is a
// bound, not a request.
typedef enum {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress,
  MaxAllocateType
} EFI_ALLOCATE_TYPE;

// Values come from position, so inserting or reordering an entry renumbers what follows:
// EfiConventionalMemory is 7 and EfiPersistentMemory is 14. Runtime services code and data stay
// reserved for the firmware after ExitBootServices, unlike the boot services types.
typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;

// TimerPeriodic re-arms the timer after each expiry, TimerRelative fires once, and TimerCancel
// stops it and ignores the trigger time.
typedef enum {
  TimerCancel,
  TimerPeriodic,
  TimerRelative
} EFI_TIMER_DELAY;

typedef enum {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown,
  EfiResetPlatformSpecific
} EFI_RESET_TYPE;

// The fields add up to 8 + 4 * 4 = 24 bytes without padding, which is why the first member after
// the header sits at offset 24 in the tables below.
typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  // Size in bytes of the whole table, this header included, not just of EFI_TABLE_HEADER.
  UINT32 HeaderSize;
  // Computed over HeaderSize bytes with this field taken as zero, so a change to a table entry
  // calls for a new CRC.
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

// Four bytes of padding follow Type, because the 64-bit addresses need 8-byte alignment. Step
// through a memory map by the DescriptorSize that GetMemoryMap returns, not by sizeof this type,
// since firmware may use larger descriptors.
typedef struct {
  UINT32               Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS  VirtualStart;
  // Counted in 4 KiB pages: 16 pages cover 0x10000 bytes.
  UINT64               NumberOfPages;
  UINT64               Attribute;
} EFI_MEMORY_DESCRIPTOR;

// Built from bytes alone, so it has alignment 1 and can overlay a node at any address in a packed
// path.
typedef struct {
  UINT8 Type;
  UINT8 SubType;
  // Low byte first, and the length includes this header: a 20-byte node stores 0x14, 0x00. Read it
  // as Length[0] | Length[1] << 8 to avoid an unaligned 16-bit access.
  UINT8 Length[2];
} EFI_DEVICE_PATH_PROTOCOL;

typedef struct {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32     Attributes;
  UINT32     OpenCount;
} EFI_OPEN_PROTOCOL_INFORMATION_ENTRY;

// Values for the Attributes argument of OpenProtocol. These two open modes only fetch the
// interface and do not claim the protocol exclusively.
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL       0x00000002

// The callback runs at the NotifyTpl given when the event was created, and Context is the pointer
// registered at that time, so what it points to must outlive the event.
typedef VOID (EFIAPI *EFI_EVENT_NOTIFY) (IN EFI_EVENT Event, IN VOID *Context);

//
// Boot services.
//
typedef EFI_TPL (EFIAPI *EFI_RAISE_TPL) (IN EFI_TPL NewTpl);
// OldTpl must be the value that the matching RaiseTPL returned. Nested raises are undone in
// reverse order.
typedef VOID (EFIAPI *EFI_RESTORE_TPL) (IN EFI_TPL OldTpl);
// Memory is both input and output: its value on entry matters for AllocateMaxAddress and
// AllocateAddress, and on success it receives the start of the pages.
typedef EFI_STATUS (EFIAPI *EFI_ALLOCATE_PAGES) (IN EFI_ALLOCATE_TYPE Type, IN EFI_MEMORY_TYPE MemoryType,
                                                 IN UINTN Pages, IN OUT EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS (EFIAPI *EFI_FREE_PAGES) (IN EFI_PHYSICAL_ADDRESS Memory, IN UINTN Pages);
// With too small a buffer this returns EFI_BUFFER_TOO_SMALL and the needed size in *MemoryMapSize.
// Allocating that buffer can itself add descriptors, so leave room for a few more. MapKey
// identifies this state of the map for ExitBootServices.
typedef EFI_STATUS (EFIAPI *EFI_GET_MEMORY_MAP) (IN OUT UINTN *MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                                 OUT UINTN *MapKey, OUT UINTN *DescriptorSize,
                                                 OUT UINT32 *DescriptorVersion);
// A successful allocation belongs to the caller until it is passed to FreePool.
typedef EFI_STATUS (EFIAPI *EFI_ALLOCATE_POOL) (IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID **Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FREE_POOL) (IN VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_CREATE_EVENT) (IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                               IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                               IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event);
// TriggerTime is in units of 100 ns, so one second is 10,000,000.
typedef EFI_STATUS (EFIAPI *EFI_SET_TIMER) (IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime);
// Must be called at TPL_APPLICATION. *Index receives the position in the Event array of the event
// that ended the wait.
typedef EFI_STATUS (EFIAPI *EFI_WAIT_FOR_EVENT) (IN UINTN NumberOfEvents, IN EFI_EVENT *Event, OUT UINTN *Index);
typedef EFI_STATUS (EFIAPI *EFI_SIGNAL_EVENT) (IN EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_CLOSE_EVENT) (IN EFI_EVENT Event);
// Returns EFI_NOT_READY while the event is not signaled. Finding it signaled also clears that
// state, so a second check may report not ready.
typedef EFI_STATUS (EFIAPI *EFI_CHECK_EVENT) (IN EFI_EVENT Event);
// If *Handle is NULL on entry, a new handle is created and stored there; otherwise the protocol is
// added to the given handle.
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE) (IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol,
                                                             IN EFI_INTERFACE_TYPE InterfaceType, IN VOID *Interface);
typedef EFI_STATUS (EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE) (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                               IN VOID *OldInterface, IN VOID *NewInterface);
typedef EFI_STATUS (EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE) (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                               IN VOID *Interface);
typedef EFI_STATUS (EFIAPI *EFI_HANDLE_PROTOCOL) (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface);
// *Registration is the search key for new instances of the protocol: pass it to LocateHandle with
// ByRegisterNotify, or to LocateProtocol.
typedef EFI_STATUS (EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY) (IN EFI_GUID *Protocol, IN EFI_EVENT Event,
                                                           OUT VOID **Registration);
// BufferSize counts bytes, not handles: room for 4 handles is 32. A buffer that is too small
// yields EFI_BUFFER_TOO_SMALL and the size needed.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_HANDLE) (IN EFI_LOCATE_SEARCH_TYPE SearchType, IN EFI_GUID *Protocol OPTIONAL,
                                                IN VOID *SearchKey OPTIONAL, IN OUT UINTN *BufferSize,
                                                OUT EFI_HANDLE *Buffer);
// On success *DevicePath is moved forward to the part of the path beyond the matched handle, so
// keep a copy of the original pointer if it is needed later.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_DEVICE_PATH) (IN EFI_GUID                      *Protocol,
                                                     IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                     OUT EFI_HANDLE                   *Device);
// A NULL Table removes the entry for Guid. Otherwise the entry is added or updated, and the
// pointed-to data must stay allocated while it is published.
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_CONFIGURATION_TABLE) (IN EFI_GUID *Guid, IN VOID *Table);
// With a SourceBuffer the image is taken from those SourceSize bytes in memory; with NULL it is
// found through DevicePath. Loading does not run the image, which takes a separate StartImage
// call.
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_LOAD) (IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
                                             IN EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                                             IN VOID *SourceBuffer OPTIONAL, IN UINTN SourceSize,
                                             OUT EFI_HANDLE *ImageHandle);
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_START) (IN EFI_HANDLE ImageHandle, OUT UINTN *ExitDataSize,
                                              OUT CHAR16 **ExitData OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_EXIT) (IN EFI_HANDLE ImageHandle, IN EFI_STATUS ExitStatus, IN UINTN ExitDataSize,
                                       IN CHAR16 *ExitData OPTIONAL);
// One signature serves two places: the UnloadImage boot service and the Unload member of the
// loaded image protocol, which is the handler an image offers for itself.
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_UNLOAD) (IN EFI_HANDLE ImageHandle);
// MapKey must belong to the current memory map. If the map has changed since GetMemoryMap, the
// call fails and the map must be fetched again before retrying.
typedef EFI_STATUS (EFIAPI *EFI_EXIT_BOOT_SERVICES) (IN EFI_HANDLE ImageHandle, IN UINTN MapKey);
typedef EFI_STATUS (EFIAPI *EFI_GET_NEXT_MONOTONIC_COUNT) (OUT UINT64 *Count);
// Takes microseconds, whereas SetTimer counts units of 100 ns.
typedef EFI_STATUS (EFIAPI *EFI_STALL) (IN UINTN Microseconds);
// Timeout is in seconds, and 0 disables the watchdog.
typedef EFI_STATUS (EFIAPI *EFI_SET_WATCHDOG_TIMER) (IN UINTN Timeout, IN UINT64 WatchdogCode, IN UINTN DataSize,
                                                     IN CHAR16 *WatchdogData OPTIONAL);
// DriverImageHandle is a list of handles ended by NULL here, while DisconnectController below
// takes a single handle under the same name.
typedef EFI_STATUS (EFIAPI *EFI_CONNECT_CONTROLLER) (IN EFI_HANDLE                                    ControllerHandle,
                                                     IN EFI_HANDLE *DriverImageHandle                 OPTIONAL,
                                                     IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL,
                                                     IN BOOLEAN                                       Recursive);
typedef EFI_STATUS (EFIAPI *EFI_DISCONNECT_CONTROLLER) (IN EFI_HANDLE                   ControllerHandle,
                                                        IN EFI_HANDLE DriverImageHandle OPTIONAL,
                                                        IN EFI_HANDLE ChildHandle       OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_OPEN_PROTOCOL) (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                OUT VOID **Interface OPTIONAL, IN EFI_HANDLE AgentHandle,
                                                IN EFI_HANDLE ControllerHandle, IN UINT32 Attributes);
typedef EFI_STATUS (EFIAPI *EFI_CLOSE_PROTOCOL) (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN EFI_HANDLE AgentHandle,
                                                 IN EFI_HANDLE ControllerHandle);
typedef EFI_STATUS (EFIAPI *EFI_OPEN_PROTOCOL_INFORMATION) (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                            OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                            OUT UINTN                                *EntryCount);
// The returned array comes from pool and is the caller's to free; the GUIDs it points to are not.
typedef EFI_STATUS (EFIAPI *EFI_PROTOCOLS_PER_HANDLE) (IN EFI_HANDLE Handle, OUT EFI_GUID ***ProtocolBuffer,
                                                       OUT UINTN *ProtocolBufferCount);
// Unlike LocateHandle, this allocates the array itself. NoHandles counts handles, not bytes, and
// the caller releases the array with FreePool.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_HANDLE_BUFFER) (IN EFI_LOCATE_SEARCH_TYPE SearchType,
                                                       IN EFI_GUID *Protocol OPTIONAL, IN VOID *SearchKey OPTIONAL,
                                                       OUT UINTN *NoHandles, OUT EFI_HANDLE **Buffer);
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_PROTOCOL) (IN EFI_GUID *Protocol, IN VOID *Registration OPTIONAL,
                                                  OUT VOID **Interface);
// The variable arguments are pairs of GUID pointer and interface pointer, ended by a NULL in place
// of a GUID. The compiler cannot check them, so the terminator must be passed as a full
// pointer-sized NULL.
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES) (IN OUT EFI_HANDLE *Handle, ...);
typedef EFI_STATUS (EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES) (IN EFI_HANDLE Handle, ...);
typedef EFI_STATUS (EFIAPI *EFI_CALCULATE_CRC32) (IN VOID *Data, IN UINTN DataSize, OUT UINT32 *Crc32);
// Source and destination may overlap.
typedef VOID (EFIAPI *EFI_COPY_MEM) (IN VOID *Destination, IN VOID *Source, IN UINTN Length);
typedef VOID (EFIAPI *EFI_SET_MEM) (IN VOID *Buffer, IN UINTN Size, IN UINT8 Value);
// With EventGroup NULL this behaves like CreateEvent; otherwise signaling one event of the group
// signals the others too.
typedef EFI_STATUS (EFIAPI *EFI_CREATE_EVENT_EX) (IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                                  IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                                  IN CONST VOID *NotifyContext       OPTIONAL,
                                                  IN CONST EFI_GUID *EventGroup OPTIONAL, OUT EFI_EVENT *Event);

// Stored little endian, the lowest byte 0x42 ('B') comes first in memory, so the text reads
// forwards in a dump although the constant looks reversed.
#define EFI_BOOT_SERVICES_SIGNATURE 0x56524553544f4f42ULL  // "BOOTSERV"

// After the 24-byte header come 44 pointer-sized slots, numbered from 0, with slot n at offset 24
// + 8 * n. LocateProtocol is slot 37, hence offset 320.
typedef struct {
  EFI_TABLE_HEADER                           Hdr;
  EFI_RAISE_TPL                              RaiseTPL;
  EFI_RESTORE_TPL                            RestoreTPL;
  EFI_ALLOCATE_PAGES                         AllocatePages;
  EFI_FREE_PAGES                             FreePages;
  EFI_GET_MEMORY_MAP                         GetMemoryMap;
  EFI_ALLOCATE_POOL                          AllocatePool;
  EFI_FREE_POOL                              FreePool;
  EFI_CREATE_EVENT                           CreateEvent;
  EFI_SET_TIMER                              SetTimer;
  EFI_WAIT_FOR_EVENT                         WaitForEvent;
  EFI_SIGNAL_EVENT                           SignalEvent;
  EFI_CLOSE_EVENT                            CloseEvent;
  EFI_CHECK_EVENT                            CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE             InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE           ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE           UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL                        HandleProtocol;
  // Holds slot 17. Without it RegisterProtocolNotify and everything after it would move down by 8
  // bytes.
  VOID                                      *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY               RegisterProtocolNotify;
  EFI_LOCATE_HANDLE                          LocateHandle;
  EFI_LOCATE_DEVICE_PATH                     LocateDevicePath;
  EFI_INSTALL_CONFIGURATION_TABLE            InstallConfigurationTable;
  EFI_IMAGE_LOAD                             LoadImage;
  EFI_IMAGE_START                            StartImage;
  EFI_EXIT                                   Exit;
  EFI_IMAGE_UNLOAD                           UnloadImage;
  EFI_EXIT_BOOT_SERVICES                     ExitBootServices;
  EFI_GET_NEXT_MONOTONIC_COUNT               GetNextMonotonicCount;
  EFI_STALL                                  Stall;
  EFI_SET_WATCHDOG_TIMER                     SetWatchdogTimer;
  EFI_CONNECT_CONTROLLER                     ConnectController;
  EFI_DISCONNECT_CONTROLLER                  DisconnectController;
  EFI_OPEN_PROTOCOL                          OpenProtocol;
  EFI_CLOSE_PROTOCOL                         CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION              OpenProtocolInformation;
  EFI_PROTOCOLS_PER_HANDLE                   ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER                   LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL                        LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES   InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;
  EFI_CALCULATE_CRC32                        CalculateCrc32;
  EFI_COPY_MEM                               CopyMem;
  EFI_SET_MEM                                SetMem;
  EFI_CREATE_EVENT_EX                        CreateEventEx;
} EFI_BOOT_SERVICES;

//
// Runtime services: ResetSystem (the test applications power the machine
// off or reset it) and the variable services (the Secure Boot checks, the
// key enrolment, the warm-reset boots' step); the other members are kept as opaque slots.
//
typedef VOID (EFIAPI *EFI_RESET_SYSTEM) (IN EFI_RESET_TYPE ResetType, IN EFI_STATUS ResetStatus, IN UINTN DataSize,
                                         IN VOID *ResetData OPTIONAL);
// DataSize is the buffer's capacity on entry and the variable's size on return. Calling with size
// 0 yields EFI_BUFFER_TOO_SMALL and the size to allocate.
typedef EFI_STATUS (EFIAPI *EFI_GET_VARIABLE) (IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid,
                                               OUT UINT32 *Attributes OPTIONAL, IN OUT UINTN *DataSize,
                                               OUT VOID *Data OPTIONAL);
// A DataSize of 0 deletes an ordinary variable instead of storing an empty one.
typedef EFI_STATUS (EFIAPI *EFI_SET_VARIABLE) (IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid, IN UINT32 Attributes,
                                               IN UINTN DataSize, IN VOID *Data);

// Variable attributes.
#define EFI_VARIABLE_NON_VOLATILE                          0x00000001
#define EFI_VARIABLE_BOOTSERVICE_ACCESS                    0x00000002
// Must be combined with EFI_VARIABLE_BOOTSERVICE_ACCESS; runtime access alone is rejected.
#define EFI_VARIABLE_RUNTIME_ACCESS                        0x00000004
// Data passed to SetVariable with this attribute must begin with an authentication descriptor
// (time stamp and signature), with the variable's contents after it.
#define EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS 0x00000020

// The VOID pointers keep their slots so that the typed members land where the firmware has them.
// An opaque member can later be given its function type without moving anything, since both are 8
// bytes wide.
typedef struct {
  EFI_TABLE_HEADER Hdr;
  VOID            *GetTime;
  VOID            *SetTime;
  VOID            *GetWakeupTime;
  VOID            *SetWakeupTime;
  VOID            *SetVirtualAddressMap;
  VOID            *ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  VOID            *GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  VOID            *GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  VOID            *UpdateCapsule;
  VOID            *QueryCapsuleCapabilities;
  VOID            *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;

// An element of the array that EFI_SYSTEM_TABLE points to. Finding a table means comparing
// VendorGuid over NumberOfTableEntries elements, as no terminating entry marks the end.
typedef struct {
  EFI_GUID VendorGuid;
  VOID    *VendorTable;
} EFI_CONFIGURATION_TABLE;

//
// Console protocols: only OutputString is used (by the test tools).
//
struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
// This takes a pointer to the protocol structure, which in turn holds a member of this type, so
// the structure's tag is declared first. String is NUL-terminated UCS-2, not ASCII.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_STRING) (IN struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);

typedef struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  // Opaque, but it must stay ahead of OutputString to keep that member at offset 8.
  VOID           *Reset;
  EFI_TEXT_STRING OutputString;
  VOID           *TestString;
  VOID           *QueryMode;
  VOID           *SetMode;
  VOID           *SetAttribute;
  VOID           *ClearScreen;
  VOID           *SetCursorPosition;
  VOID           *EnableCursor;
  VOID           *Mode;
} EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL  // "IBI SYST"

typedef struct {
  EFI_TABLE_HEADER                 Hdr;
  CHAR16                          *FirmwareVendor;
  // Four bytes of padding follow this 32-bit field, so ConsoleInHandle begins at 40 rather than
  // 36.
  UINT32                           FirmwareRevision;
  EFI_HANDLE                       ConsoleInHandle;
  VOID                            *ConIn;
  EFI_HANDLE                       ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE                       StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES            *RuntimeServices;
  EFI_BOOT_SERVICES               *BootServices;
  // The number of elements in ConfigurationTable, not a size in bytes. It can change when a
  // configuration table is installed or removed.
  UINTN                            NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE         *ConfigurationTable;
} EFI_SYSTEM_TABLE;

typedef EFI_STATUS (EFIAPI *EFI_IMAGE_ENTRY_POINT) (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

BASE_EXTERN_C_END

#ifdef __cplusplus
//
// The firmware and this driver meet only through these offsets.
//
static_assert (sizeof (EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER");
// Enum size is the compiler's choice, and a short-enum setting would shrink these types. The
// firmware passes them as 32-bit values, so such a build must stop here.
static_assert (sizeof (EFI_INTERFACE_TYPE) == 4 && sizeof (EFI_LOCATE_SEARCH_TYPE) == 4, "enums are 32-bit");

// Index is the slot number after the header. BS_MEMBER_AT (AllocatePool, 5) requires offset 24 + 8
// * 5 = 64, and #Member puts the member's name in the error message, so a misplaced slot is named
// at build time.
#define BS_MEMBER_AT(Member, Index) \
  static_assert (OFFSET_OF (EFI_BOOT_SERVICES, Member) == 24 + 8 * (Index), "EFI_BOOT_SERVICES." #Member)
BS_MEMBER_AT (RaiseTPL, 0);
BS_MEMBER_AT (RestoreTPL, 1);
BS_MEMBER_AT (AllocatePages, 2);
BS_MEMBER_AT (FreePages, 3);
BS_MEMBER_AT (GetMemoryMap, 4);
BS_MEMBER_AT (AllocatePool, 5);
BS_MEMBER_AT (FreePool, 6);
BS_MEMBER_AT (CreateEvent, 7);
BS_MEMBER_AT (SetTimer, 8);
BS_MEMBER_AT (WaitForEvent, 9);
BS_MEMBER_AT (SignalEvent, 10);
BS_MEMBER_AT (CloseEvent, 11);
BS_MEMBER_AT (CheckEvent, 12);
BS_MEMBER_AT (InstallProtocolInterface, 13);
BS_MEMBER_AT (ReinstallProtocolInterface, 14);
BS_MEMBER_AT (UninstallProtocolInterface, 15);
BS_MEMBER_AT (HandleProtocol, 16);
BS_MEMBER_AT (Reserved, 17);
BS_MEMBER_AT (RegisterProtocolNotify, 18);
BS_MEMBER_AT (LocateHandle, 19);
BS_MEMBER_AT (LocateDevicePath, 20);
BS_MEMBER_AT (InstallConfigurationTable, 21);
BS_MEMBER_AT (LoadImage, 22);
BS_MEMBER_AT (StartImage, 23);
BS_MEMBER_AT (Exit, 24);
BS_MEMBER_AT (UnloadImage, 25);
BS_MEMBER_AT (ExitBootServices, 26);
BS_MEMBER_AT (GetNextMonotonicCount, 27);
BS_MEMBER_AT (Stall, 28);
BS_MEMBER_AT (SetWatchdogTimer, 29);
BS_MEMBER_AT (ConnectController, 30);
BS_MEMBER_AT (DisconnectController, 31);
BS_MEMBER_AT (OpenProtocol, 32);
BS_MEMBER_AT (CloseProtocol, 33);
BS_MEMBER_AT (OpenProtocolInformation, 34);
BS_MEMBER_AT (ProtocolsPerHandle, 35);
BS_MEMBER_AT (LocateHandleBuffer, 36);
BS_MEMBER_AT (LocateProtocol, 37);
BS_MEMBER_AT (InstallMultipleProtocolInterfaces, 38);
BS_MEMBER_AT (UninstallMultipleProtocolInterfaces, 39);
BS_MEMBER_AT (CalculateCrc32, 40);
BS_MEMBER_AT (CopyMem, 41);
BS_MEMBER_AT (SetMem, 42);
BS_MEMBER_AT (CreateEventEx, 43);
#undef BS_MEMBER_AT
// The last slot, 43, starts at 368 and ends at 376, which is 24 + 8 * 44. This catches a member
// appended after CreateEventEx, which the offset checks alone would miss.
static_assert (sizeof (EFI_BOOT_SERVICES) == 24 + 8 * 44, "EFI_BOOT_SERVICES size");

// The three typed members are slots 6, 8 and 10 after the header: 24 + 48 = 72, 24 + 64 = 88 and
// 24 + 80 = 104. A dropped opaque slot before one of them would break its check.
static_assert (OFFSET_OF (EFI_RUNTIME_SERVICES, GetVariable) == 72, "EFI_RUNTIME_SERVICES.GetVariable");
static_assert (OFFSET_OF (EFI_RUNTIME_SERVICES, SetVariable) == 88, "EFI_RUNTIME_SERVICES.SetVariable");
static_assert (OFFSET_OF (EFI_RUNTIME_SERVICES, ResetSystem) == 104, "EFI_RUNTIME_SERVICES.ResetSystem");

static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, FirmwareVendor) == 24, "EFI_SYSTEM_TABLE.FirmwareVendor");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, FirmwareRevision) == 32, "EFI_SYSTEM_TABLE.FirmwareRevision");
// Expects 40 because of the padding after the 32-bit FirmwareRevision at 32.
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConsoleInHandle) == 40, "EFI_SYSTEM_TABLE.ConsoleInHandle");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConIn) == 48, "EFI_SYSTEM_TABLE.ConIn");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConsoleOutHandle) == 56, "EFI_SYSTEM_TABLE.ConsoleOutHandle");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConOut) == 64, "EFI_SYSTEM_TABLE.ConOut");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, StandardErrorHandle) == 72, "EFI_SYSTEM_TABLE.StandardErrorHandle");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, StdErr) == 80, "EFI_SYSTEM_TABLE.StdErr");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, RuntimeServices) == 88, "EFI_SYSTEM_TABLE.RuntimeServices");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, BootServices) == 96, "EFI_SYSTEM_TABLE.BootServices");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, NumberOfTableEntries) == 104, "EFI_SYSTEM_TABLE.NumberOfTableEntries");
static_assert (OFFSET_OF (EFI_SYSTEM_TABLE, ConfigurationTable) == 112, "EFI_SYSTEM_TABLE.ConfigurationTable");

// The size is the stride of the ConfigurationTable array: a wrong value would leave the first
// entry readable but misread those after it.
static_assert (sizeof (EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE");
static_assert (OFFSET_OF (EFI_CONFIGURATION_TABLE, VendorTable) == 16, "EFI_CONFIGURATION_TABLE.VendorTable");
static_assert (OFFSET_OF (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 8, "OutputString");
#endif

#endif  // UEFI_SYSTEM_TABLE_H_
