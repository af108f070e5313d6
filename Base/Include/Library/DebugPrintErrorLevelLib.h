/** @file
  Debug print error level library class: the run-time level that DebugPrint
  compares each message's level with.
**/
#ifndef DEBUG_PRINT_ERROR_LEVEL_LIB_H_
#define DEBUG_PRINT_ERROR_LEVEL_LIB_H_

#include <Base.h>

BASE_EXTERN_C_BEGIN

UINT32 EFIAPI GetDebugPrintErrorLevel (VOID);

BASE_EXTERN_C_END

#endif  // DEBUG_PRINT_ERROR_LEVEL_LIB_H_
