// A DebugPrintErrorLevelLib instance for host tests whose level the test sets.
#ifndef FAKE_FIXED_DEBUG_LEVEL_H_
#define FAKE_FIXED_DEBUG_LEVEL_H_

#include <Base.h>

namespace Fake {
extern UINT32 gTestDebugPrintErrorLevel;
}

#endif  // FAKE_FIXED_DEBUG_LEVEL_H_
