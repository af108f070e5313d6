/** @file
  Debug library on the serial port. Messages are filtered by the run-time
  level of the DebugPrintErrorLevelLib instance; assertion lines are written
  whatever that level, then a breakpoint lets a debugger stop at the fault.

  Both are formatted into a MAX_DEBUG_MESSAGE_LENGTH buffer: at most 255
  characters go out, without the terminator; longer text is cut.
**/
#include <Library/DebugLib.h>
#include <Library/BaseLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>

namespace {
constexpr UINT8  PropertyMask    = FixedPcdGet8 (PcdDebugPropertyMask);
constexpr UINT32 FixedErrorLevel = FixedPcdGet32 (PcdFixedDebugPrintErrorLevel);

void
WriteLine (CHAR8 *Buffer, UINTN Length)
{
  SerialPortWrite (reinterpret_cast<UINT8 *> (Buffer), Length);
}
}  // namespace

extern "C" RETURN_STATUS EFIAPI
BaseDebugLibSerialPortConstructor (VOID)
{
  return SerialPortInitialize ();
}

extern "C" VOID EFIAPI
DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
  ASSERT (Format != NULL);
  if (Format == NULL) {
    return;
  }

  if ((ErrorLevel & GetDebugPrintErrorLevel ()) == 0) {
    return;
  }

  CHAR8   Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  VA_LIST Marker;
  VA_START (Marker, Format);
  UINTN Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);

  WriteLine (Buffer, Length);
}

extern "C" VOID EFIAPI
DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  CHAR8 Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  UINTN Length = AsciiSPrint (Buffer, sizeof (Buffer), "ASSERT [%a] %a(%d): %a\n", gEfiCallerBaseName, FileName,
                              (UINT32)LineNumber, Description);

  WriteLine (Buffer, Length);

  if ((PropertyMask & DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED) != 0) {
    CpuBreakpoint ();
  } else if ((PropertyMask & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    for (volatile bool Stay = true; Stay;) {
    }
  }
}

extern "C" BOOLEAN EFIAPI
DebugAssertEnabled (VOID)
{
  return (PropertyMask & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0;
}

extern "C" BOOLEAN EFIAPI
DebugPrintEnabled (VOID)
{
  return (PropertyMask & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0;
}

extern "C" BOOLEAN EFIAPI
DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel)
{
  return (ErrorLevel & FixedErrorLevel) != 0;
}
