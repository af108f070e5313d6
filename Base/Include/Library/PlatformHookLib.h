/** @file
  Platform hook library class: makes the board's serial hardware reachable
  before the serial port library programs it.
**/
#ifndef PLATFORM_HOOK_LIB_H_
#define PLATFORM_HOOK_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

RETURN_STATUS EFIAPI PlatformHookSerialPortInitialize (VOID);

BASE_EXTERN_C_END

#endif  // PLATFORM_HOOK_LIB_H_
