/** @file
  Debug library for UEFI applications and tools that have no serial console
  of their own (BaseDebugLibHook). The library formats each DEBUG message,
  whatever its level, and hands it to a function that the application
  supplies; a failed assertion reaches a second one as its file, line and
  expression, for the application to report as it likes. So each
  application decides where they go (its report channel, the console,
  nowhere). It never
  raises a breakpoint: such applications run without a debugger, and the test
  applications count the breakpoints of the driver under test only.
**/
#ifndef DEBUG_LIB_HOOK_H_
#define DEBUG_LIB_HOOK_H_

#include <Base.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

BASE_EXTERN_C_BEGIN

/// A DEBUG message, formatted (at most 255 characters).
VOID EFIAPI DebugHookPrint (IN CONST CHAR8 *Text);

/// A failed ASSERT in the application or a library it links.
VOID EFIAPI DebugHookAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);

BASE_EXTERN_C_END

#ifdef __cplusplus
/// What DebugPrint does with a message, for an application's own lines too:
/// formats it into a buffer of MAX_DEBUG_MESSAGE_LENGTH (longer text is cut
/// at 255 characters) and hands the text to Emit. A NULL Format emits nothing.
template <typename EmitFunction>
inline VOID
DebugHookFormat (EmitFunction Emit, IN CONST CHAR8 *Format, IN VA_LIST Marker)
{
  if (Format == NULL) {
    return;
  }

  CHAR8 Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  Emit (Buffer);
}
#endif

#endif  // DEBUG_LIB_HOOK_H_
