/** @file
  Memory copy, fill and compare, and GUID comparison.

  The firmware image links no C runtime, yet the compiler may emit calls to
  memcpy and memset for aggregate copies; BaseMemoryLibCrt.cpp provides them.
**/
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

extern "C" VOID *EFIAPI
CopyMem (OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length)
{
  auto       *Destination = static_cast<volatile UINT8 *> (DestinationBuffer);
  const auto *Source      = static_cast<const UINT8 *> (SourceBuffer);

  if (Length == 0 || Destination == Source) {
    return DestinationBuffer;
  }

  // Overlap-safe, byte by byte: nothing in this tree copies much.
  if (Destination < Source) {
    for (UINTN Index = 0; Index < Length; Index++) {
      Destination[Index] = Source[Index];
    }
  } else {
    for (UINTN Index = Length; Index > 0; Index--) {
      Destination[Index - 1] = Source[Index - 1];
    }
  }

  return DestinationBuffer;
}

extern "C" VOID *EFIAPI
SetMem (OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value)
{
  // volatile keeps the compiler from turning the loop back into memset.
  auto *Bytes = static_cast<volatile UINT8 *> (Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = Value;
  }

  return Buffer;
}

extern "C" INTN EFIAPI
CompareMem (IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length)
{
  const auto *Left  = static_cast<const UINT8 *> (DestinationBuffer);
  const auto *Right = static_cast<const UINT8 *> (SourceBuffer);

  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return (INTN)Left[Index] - (INTN)Right[Index];
    }
  }

  return 0;
}

extern "C" BOOLEAN EFIAPI
CompareGuid (IN CONST GUID *Guid1, IN CONST GUID *Guid2)
{
  ASSERT (Guid1 != NULL);
  ASSERT (Guid2 != NULL);
  if (Guid1 == NULL || Guid2 == NULL) {
    return FALSE;
  }

  // Two 64-bit compares instead of a byte loop: a driver's start-up compares
  // a GUID against every configuration-table entry and HOB it passes. The
  // copies become plain loads, safe for a GUID at any alignment.
  UINT64 Left[2];
  UINT64 Right[2];
  static_assert (sizeof (Left) == sizeof (GUID), "GUID in two 64-bit words");
  __builtin_memcpy (Left, Guid1, sizeof (Left));
  __builtin_memcpy (Right, Guid2, sizeof (Right));
  return ((Left[0] == Right[0]) && (Left[1] == Right[1])) ? TRUE : FALSE;
}
