// Puts the debug print level library back as the image loader leaves it:
// build-time words as built, nothing settled, constructor not run. Its state
// is module-global, so every test that runs the library starts here.
#ifndef TEST_LEVEL_LIB_STATE_H_
#define TEST_LEVEL_LIB_STATE_H_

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

#endif  // TEST_LEVEL_LIB_STATE_H_
