/** @file
  The standard message-level bits of DEBUG (), one list: DebugLib.h makes
  the DEBUG_<Name> constants from it, and the tools that read and show a
  debug print level by name (DebugMask in the Shell, QuorlaneSettings on
  Linux) take their names from it, so a name and its bit cannot part.

  DEBUG_MESSAGE_LEVELS (Level) expands Level (<Name>, <Bit>) once per bit.
  ERROR comes first: it is the bit every useful level carries, and a level
  reads best with it in front ("ERROR WARN INFO"); the others follow in bit
  order. Bits 0x200, 0x800, 0x2000, 0x8000, 0x40000 and 0x00800000 up to
  0x40000000 have no name.
**/
#ifndef DEBUG_MESSAGE_LEVELS_H_
#define DEBUG_MESSAGE_LEVELS_H_

// One entry a line, where a name and its bit read together; the formatter
// would run them into lines of four.
// clang-format off
#define DEBUG_MESSAGE_LEVELS(Level) \
  Level (ERROR, 0x80000000)         \
  Level (INIT, 0x00000001)          \
  Level (WARN, 0x00000002)          \
  Level (LOAD, 0x00000004)          \
  Level (FS, 0x00000008)            \
  Level (POOL, 0x00000010)          \
  Level (PAGE, 0x00000020)          \
  Level (INFO, 0x00000040)          \
  Level (DISPATCH, 0x00000080)      \
  Level (VARIABLE, 0x00000100)      \
  Level (BM, 0x00000400)            \
  Level (BLKIO, 0x00001000)         \
  Level (NET, 0x00004000)           \
  Level (UNDI, 0x00010000)          \
  Level (LOADFILE, 0x00020000)      \
  Level (EVENT, 0x00080000)         \
  Level (GCD, 0x00100000)           \
  Level (CACHE, 0x00200000)         \
  Level (VERBOSE, 0x00400000)
// clang-format on

#endif  // DEBUG_MESSAGE_LEVELS_H_
