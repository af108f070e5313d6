/** @file
  The debug print level library's module state, build-time words and the
  debug mask protocol's operations. Shared by the library and its host tests,
  which set the build-time words and reset the state between cases.
**/
#ifndef DEBUG_PRINT_LEVEL_LIB_INTERNAL_H_
#define DEBUG_PRINT_LEVEL_LIB_INTERNAL_H_

#include <Uefi.h>
#include <Guid/HobList.h>
#include <Protocol/DebugMask.h>

#include <Library/DebugPrintLevelLib.h>

inline constexpr EFI_GUID DebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
inline constexpr EFI_GUID DebugLevelHobGuid     = DEBUG_LEVEL_HOB_GUID;
inline constexpr EFI_GUID HobListGuid           = HOB_LIST_GUID;

/// FallbackErrorLevelWord: bit 63 marks the word valid, bits 31:0 are the level.
inline constexpr UINT64 FallbackWordValid     = BIT63;
inline constexpr UINT64 FallbackWordLevelMask = MAX_UINT32;

BASE_EXTERN_C_BEGIN

//
// Build-time words. They sit in the image's initialized writable data so that
// a build step can patch them in the finished image; the library only reads
// them, and reads them as volatile so that their built value is never folded
// into the code.
//
extern volatile UINT32 DefaultErrorLevel;       ///< non-zero: the level, settled at once
extern volatile UINT64 FallbackErrorLevelWord;  ///< used when there are no configuration tables

//
// Module state.
//
extern UINT32            mDebugPrintErrorLevel;  ///< the current level
extern BOOLEAN           mErrorLevelSettled;     ///< TRUE once the level must not be looked up again
extern EFI_SYSTEM_TABLE *mSystemTable;           ///< saved by the constructor; NULL before it ran

/// The protocol instance installed on the image handle.
extern EFI_DEBUG_MASK_PROTOCOL mDebugMaskProtocol;

/// Stores the current level, zero-extended, without looking it up.
/// EFI_INVALID_PARAMETER when CurrentDebugMask is NULL.
EFI_STATUS EFIAPI GetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN OUT UINTN *CurrentDebugMask);

/// Replaces the level with the low 32 bits of NewDebugMask.
EFI_STATUS EFIAPI SetDebugMask (IN EFI_DEBUG_MASK_PROTOCOL *This, IN UINTN NewDebugMask);

BASE_EXTERN_C_END

#endif  // DEBUG_PRINT_LEVEL_LIB_INTERNAL_H_
