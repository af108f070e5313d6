/** @file
  Puts the debug print level library back as the image loader leaves it:
  build-time words as built, nothing settled, constructor not run. Its state
  is module-global, so every host test, fuzz run and benchmark boot that runs
  the library starts here. Host-only: no firmware source includes it.
**/
#ifndef DEBUG_PRINT_LEVEL_LIB_RESET_H_
#define DEBUG_PRINT_LEVEL_LIB_RESET_H_

#include "DebugPrintLevelLibInternal.h"

inline void
ResetDebugPrintLevelLib ()
{
  DefaultErrorLevel      = 0;
  FallbackErrorLevelWord = 0;
  mDebugPrintErrorLevel  = 0;
  mErrorLevelSettled     = FALSE;
  mSystemTable           = nullptr;
}

#endif  // DEBUG_PRINT_LEVEL_LIB_RESET_H_
