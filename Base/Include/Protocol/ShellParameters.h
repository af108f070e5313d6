/** @file
  Shell parameters protocol (EFI_SHELL_PARAMETERS_PROTOCOL, UEFI Shell 2.2).
  The UEFI Shell installs it on the image handle of every application it
  starts; it carries the command line split into words and
  the Shell's standard file handles for that command.
**/
#ifndef PROTOCOL_SHELL_PARAMETERS_H_
#define PROTOCOL_SHELL_PARAMETERS_H_

#include <Uefi.h>

#define EFI_SHELL_PARAMETERS_PROTOCOL_GUID \
  { 0x752F3136, 0x4E16, 0x4FDC, { 0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA } }

BASE_EXTERN_C_BEGIN

/// An open file of the Shell (opaque to applications).
typedef VOID *SHELL_FILE_HANDLE;

typedef struct {
  /// Argv[0] is the command as typed (the application's name); Argv[1..]
  /// are its arguments, quotes removed. Argc counts them all.
  CHAR16          **Argv;
  UINTN             Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
} EFI_SHELL_PARAMETERS_PROTOCOL;

BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (OFFSET_OF (EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == 8, "Argc");
static_assert (OFFSET_OF (EFI_SHELL_PARAMETERS_PROTOCOL, StdIn) == 16, "StdIn");
static_assert (OFFSET_OF (EFI_SHELL_PARAMETERS_PROTOCOL, StdErr) == 32, "StdErr");
static_assert (sizeof (EFI_SHELL_PARAMETERS_PROTOCOL) == 40, "EFI_SHELL_PARAMETERS_PROTOCOL");
#endif

#endif  // PROTOCOL_SHELL_PARAMETERS_H_
