/*
 * The level query rereads one global, so changes apply at once.
 */
#include "FixedDebugLevel.h"

#include <Library/DebugPrintErrorLevelLib.h>

namespace Fake {
UINT32 gTestDebugPrintErrorLevel = 0x80000000u;
}

extern "C" UINT32 EFIAPI
GetDebugPrintErrorLevel (VOID)
{
  return Fake::gTestDebugPrintErrorLevel;
}
