// The console with a platform hook that fails: initialisation passes the
// hook's status on and leaves CMOS and both UARTs untouched. Linked with a
// hook of its own in place of the board's.
#include <gtest/gtest.h>

#include <Library/PlatformHookLib.h>
#include <Library/SerialPortLib.h>

#include "Sim/SerialBoard.h"

extern "C" CONST CHAR8 *CONST gEfiCallerBaseName = "HookFailure";

namespace {
RETURN_STATUS gHookStatus = RETURN_SUCCESS;
unsigned      gHookCalls  = 0;
}  // namespace

extern "C" RETURN_STATUS EFIAPI
PlatformHookSerialPortInitialize (VOID)
{
  gHookCalls++;
  // The hook's own mark in the trace, so the order can be checked.
  Sim::Platform::Current ().IoWrite (0x80, 1, 0xA5);
  return gHookStatus;
}

namespace {
using namespace Sim;

TEST (SerialPortInitializeHook, AFailingHookStopsInitialisationWithItsStatus)
{
  for (RETURN_STATUS Status : { RETURN_DEVICE_ERROR, RETURN_NOT_READY }) {
    SerialBoard B;
    gHookStatus = Status;
    gHookCalls  = 0;

    EXPECT_EQ (SerialPortInitialize (), Status);

    EXPECT_EQ (gHookCalls, 1u);
    std::vector<Access> Expected = { IoW (0x80, 0xA5) };
    EXPECT_EQ (B.Board.Log, Expected);
  }
}

TEST (SerialPortInitializeHook, TheHookRunsBeforeAnythingElse)
{
  SerialBoard B;
  gHookStatus = RETURN_SUCCESS;
  gHookCalls  = 0;

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);

  EXPECT_EQ (gHookCalls, 1u);
  ASSERT_FALSE (B.Board.Log.empty ());
  EXPECT_EQ (B.Board.Log.front (), IoW (0x80, 0xA5));
  EXPECT_EQ (B.Com1.Divisor (), 1);  // and then the UARTs were programmed
}
}  // namespace
