/** @file
  CPU architectural protocol (PI 1.8, volume 2, "CPU Architectural
  Protocol"). The test applications register an exception handler through
  it so that a breakpoint raised by a failed assertion is caught and
  execution resumes, as it does under a debugger.
**/
#ifndef PROTOCOL_CPU_H_
#define PROTOCOL_CPU_H_

#include <Uefi.h>

#define EFI_CPU_ARCH_PROTOCOL_GUID { 0x26BACCB1, 0x6F42, 0x11D4, { 0xBC, 0xE7, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81 } }

#define EXCEPT_X64_BREAKPOINT      3

BASE_EXTERN_C_BEGIN

typedef INTN EFI_EXCEPTION_TYPE;

typedef union {
  VOID *SystemContextX64;  // EFI_SYSTEM_CONTEXT_X64; not examined here
} EFI_SYSTEM_CONTEXT;

typedef VOID (EFIAPI *EFI_CPU_INTERRUPT_HANDLER) (IN EFI_EXCEPTION_TYPE InterruptType,
                                                  IN EFI_SYSTEM_CONTEXT SystemContext);

typedef struct _EFI_CPU_ARCH_PROTOCOL EFI_CPU_ARCH_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_CPU_REGISTER_INTERRUPT_HANDLER) (IN EFI_CPU_ARCH_PROTOCOL    *This,
                                                                 IN EFI_EXCEPTION_TYPE        InterruptType,
                                                                 IN EFI_CPU_INTERRUPT_HANDLER InterruptHandler);

struct _EFI_CPU_ARCH_PROTOCOL {
  VOID                              *FlushDataCache;
  VOID                              *EnableInterrupt;
  VOID                              *DisableInterrupt;
  VOID                              *GetInterruptState;
  VOID                              *Init;
  EFI_CPU_REGISTER_INTERRUPT_HANDLER RegisterInterruptHandler;
  VOID                              *GetTimerValue;
  VOID                              *SetMemoryAttributes;
  UINT32                             NumberOfTimers;
  UINT32                             DmaBufferAlignment;
};

BASE_EXTERN_C_END

#ifdef __cplusplus
static_assert (OFFSET_OF (EFI_CPU_ARCH_PROTOCOL, RegisterInterruptHandler) == 40, "RegisterInterruptHandler");
#endif

#endif  // PROTOCOL_CPU_H_
