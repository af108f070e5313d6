/** @file
  Simple file system and file protocols (UEFI 2.10, 13.4 "Simple File
  System Protocol" and 13.5 "File Protocol").
  Used by the test applications to read images from their own volume.
**/
#ifndef PROTOCOL_SIMPLE_FILE_SYSTEM_H_
#define PROTOCOL_SIMPLE_FILE_SYSTEM_H_

#include <Uefi.h>

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID \
  { 0x964E5B22, 0x6459, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

// Goes to GetInfo as InformationType; it selects a kind of information and is not a protocol to
// locate.
#define EFI_FILE_INFO_ID   { 0x09576E92, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

#define EFI_FILE_MODE_READ 0x0000000000000001ULL

BASE_EXTERN_C_BEGIN

typedef struct _EFI_FILE_PROTOCOL               EFI_FILE_PROTOCOL;
typedef struct _EFI_SIMPLE_FILE_SYSTEM_PROTOCOL EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME) (IN EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This,
                                                                          OUT EFI_FILE_PROTOCOL             **Root);

struct _EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64                                      Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};

// A relative FileName is resolved from This, so the root from OpenVolume is the usual start. Each
// handle opened needs its own Close.
typedef EFI_STATUS (EFIAPI *EFI_FILE_OPEN) (IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                            IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes);
typedef EFI_STATUS (EFIAPI *EFI_FILE_CLOSE) (IN EFI_FILE_PROTOCOL *This);
// Closes the handle even when the file can't be deleted; that case returns a warning, which
// EFI_ERROR does not catch.
typedef EFI_STATUS (EFIAPI *EFI_FILE_DELETE) (IN EFI_FILE_PROTOCOL *This);
// BufferSize is in bytes: capacity going in, amount read coming out. At the end of a file it
// succeeds with 0, so a read loop must test the size as well as the status.
typedef EFI_STATUS (EFIAPI *EFI_FILE_READ) (IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_WRITE) (IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_GET_POSITION) (IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
typedef EFI_STATUS (EFIAPI *EFI_FILE_SET_POSITION) (IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);
// The result ends in a variable-length name, so a buffer that is too small fails with the needed
// size in BufferSize, ready for a second call.
typedef EFI_STATUS (EFIAPI *EFI_FILE_GET_INFO) (IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                                IN OUT UINTN *BufferSize, OUT VOID *Buffer);

// The firmware fills this table, so member order is binary layout: an untyped member can gain a
// type but can't be dropped or moved.
struct _EFI_FILE_PROTOCOL {
  UINT64                Revision;
  EFI_FILE_OPEN         Open;
  EFI_FILE_CLOSE        Close;
  EFI_FILE_DELETE       Delete;
  EFI_FILE_READ         Read;
  EFI_FILE_WRITE        Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO     GetInfo;
  VOID                 *SetInfo;
  VOID                 *Flush;
};

BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (OFFSET_OF (EFI_FILE_PROTOCOL, Read) == 32, "EFI_FILE_PROTOCOL.Read");
// The 8-byte Revision and seven 8-byte pointers come first: 8 + 7 * 8 = 64.
static_assert (OFFSET_OF (EFI_FILE_PROTOCOL, GetInfo) == 64, "EFI_FILE_PROTOCOL.GetInfo");
#endif

#endif  // PROTOCOL_SIMPLE_FILE_SYSTEM_H_
