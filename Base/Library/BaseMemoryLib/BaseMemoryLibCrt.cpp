/** @file
  memcpy, memmove and memset for the freestanding firmware image only: the
  compiler may emit calls to them for aggregate initialisation and copies.
  The host build uses its C library's instead.
**/
#include <Library/BaseMemoryLib.h>

extern "C" {
void *memcpy (void *Destination, const void *Source, UINTN Length);
void *memmove (void *Destination, const void *Source, UINTN Length);
void *memset (void *Buffer, int Value, UINTN Length);

void *
memcpy (void *Destination, const void *Source, UINTN Length)
{
  return CopyMem (Destination, Source, Length);
}

void *
memmove (void *Destination, const void *Source, UINTN Length)
{
  return CopyMem (Destination, Source, Length);
}

void *
memset (void *Buffer, int Value, UINTN Length)
{
  return SetMem (Buffer, Length, (UINT8)Value);
}
}
