/** @file
  Debug library: DEBUG, ASSERT and ASSERT_EFI_ERROR, and the functions behind
  them. The macros test the module's PcdDebugPropertyMask and
  PcdFixedDebugPrintErrorLevel at build time; DebugPrint then filters by the
  run-time level of the DebugPrintErrorLevelLib instance.
**/
#ifndef DEBUG_LIB_H_
#define DEBUG_LIB_H_

#include <Uefi/UefiBaseType.h>

// Message levels: DEBUG_INIT, DEBUG_WARN, ... DEBUG_ERROR, one constant per
// entry of Library/DebugMessageLevels.h, each of the type its literal has.
#include <Library/DebugMessageLevels.h>

#define DEBUG_MESSAGE_LEVEL_CONSTANT(Name, Bit) inline constexpr auto DEBUG_##Name = Bit;
DEBUG_MESSAGE_LEVELS (DEBUG_MESSAGE_LEVEL_CONSTANT)
#undef DEBUG_MESSAGE_LEVEL_CONSTANT

// PcdDebugPropertyMask bits.
#define DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED      0x01
#define DEBUG_PROPERTY_DEBUG_PRINT_ENABLED       0x02
#define DEBUG_PROPERTY_DEBUG_CODE_ENABLED        0x04
#define DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED      0x08
#define DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED 0x10
#define DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED   0x20

/// Size of the buffer every message and assertion line is formatted into.
#define MAX_DEBUG_MESSAGE_LENGTH                 0x100

BASE_EXTERN_C_BEGIN

/// Writes a formatted message when ErrorLevel shares a bit with the run-time level.
VOID EFIAPI DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...);

/// Writes "ASSERT [<module>] <file>(<line>): <text>\n", whatever the level,
/// then breaks or dead-loops as PcdDebugPropertyMask says.
VOID EFIAPI DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);

BOOLEAN EFIAPI DebugAssertEnabled (VOID);
BOOLEAN EFIAPI DebugPrintEnabled (VOID);
BOOLEAN EFIAPI DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel);

/// The library's constructor: prepares the serial port.
RETURN_STATUS EFIAPI BaseDebugLibSerialPortConstructor (VOID);

BASE_EXTERN_C_END

#define _ASSERT(Expression) DebugAssert (__FILE__, __LINE__, #Expression)

#define _DEBUG_PRINT(PrintLevel, ...)          \
  do {                                         \
    if (DebugPrintLevelEnabled (PrintLevel)) { \
      DebugPrint (PrintLevel, ##__VA_ARGS__);  \
    }                                          \
  } while (FALSE)

#define _DEBUG(Expression) _DEBUG_PRINT Expression

/// ASSERT (Expression): the expression is macro-expanded before it is
/// stringified, so NULL reads "((void *) 0)" in the assertion line.
#define ASSERT(Expression)       \
  do {                           \
    if (DebugAssertEnabled ()) { \
      if (!(Expression)) {       \
        _ASSERT (Expression);    \
      }                          \
    }                            \
  } while (FALSE)

/// ASSERT_NOT_NULL (Pointer): asserts "<Pointer> != ((void *) 0)", NULL as
/// the base layer spells it. ASSERT (Pointer != NULL) would stringify NULL as
/// whichever header defined it last: a host's standard headers say __null.
#define ASSERT_NOT_NULL(Pointer)                                       \
  do {                                                                 \
    if (DebugAssertEnabled ()) {                                       \
      if ((Pointer) == nullptr) {                                      \
        DebugAssert (__FILE__, __LINE__, #Pointer " != ((void *) 0)"); \
      }                                                                \
    }                                                                  \
  } while (FALSE)

#define DEBUG(Expression)       \
  do {                          \
    if (DebugPrintEnabled ()) { \
      _DEBUG (Expression);      \
    }                           \
  } while (FALSE)

/// Prints the status line at DEBUG_ERROR, then asserts "!EFI_ERROR (Status)".
#define ASSERT_EFI_ERROR(StatusParameter)                                             \
  do {                                                                                \
    if (DebugAssertEnabled ()) {                                                      \
      if (EFI_ERROR (StatusParameter)) {                                              \
        DEBUG ((DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", StatusParameter)); \
        _ASSERT (!EFI_ERROR (StatusParameter));                                       \
      }                                                                               \
    }                                                                                 \
  } while (FALSE)

#endif  // DEBUG_LIB_H_
