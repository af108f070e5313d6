// HOB lists for the debug print level tests. Each list is placed at the very
// end of a heap buffer of exactly its size, so a walk that reads past the
// HOB it stands on runs off the allocation (AddressSanitizer reports it).
#ifndef DEBUG_PRINT_LEVEL_HOB_LIST_BUILDER_H_
#define DEBUG_PRINT_LEVEL_HOB_LIST_BUILDER_H_

#include <Uefi.h>
#include <Pi/PiHob.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace HobTest {

using Bytes = std::vector<UINT8>;

// A HOB of Size bytes whose header claims Type and Length; from offset 8 the
// name (when Name is given and Size has room), the rest zero. Reserved lets a
// test put plausible header bytes where a wrong walk would land.
inline Bytes
RawHob (UINT16 Type, UINT16 Length, size_t Size, const EFI_GUID *Name = nullptr, UINT32 Reserved = 0)
{
  Bytes                  Hob (Size, 0);
  EFI_HOB_GENERIC_HEADER Header = { Type, Length, Reserved };
  std::memcpy (Hob.data (), &Header, std::min (Size, sizeof (Header)));
  if (Name != nullptr && Size >= sizeof (EFI_HOB_GUID_TYPE)) {
    std::memcpy (Hob.data () + OFFSET_OF (EFI_HOB_GUID_TYPE, Name), Name, sizeof (EFI_GUID));
  }

  return Hob;
}

// A well-formed GUID-extension HOB; its length rounded up to 8, as HOB
// producers build them.
inline Bytes
GuidHob (const EFI_GUID &Name, const Bytes &Data)
{
  size_t Size = (sizeof (EFI_HOB_GUID_TYPE) + Data.size () + 7) & ~size_t (7);
  Bytes  Hob  = RawHob (EFI_HOB_TYPE_GUID_EXTENSION, (UINT16)Size, Size, &Name);
  std::memcpy (Hob.data () + sizeof (EFI_HOB_GUID_TYPE), Data.data (), Data.size ());
  return Hob;
}

inline Bytes
LevelData (UINT32 Level)
{
  return { (UINT8)Level, (UINT8)(Level >> 8), (UINT8)(Level >> 16), (UINT8)(Level >> 24) };
}

inline Bytes
EndHob ()
{
  return RawHob (EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof (EFI_HOB_GENERIC_HEADER), sizeof (EFI_HOB_GENERIC_HEADER));
}

// The HOBs laid end to end in an exactly-sized buffer.
class PlacedList {
public:
  explicit PlacedList (const std::vector<Bytes> &Hobs)
  {
    for (const Bytes &Hob : Hobs) {
      mSize += Hob.size ();
    }

    mBuffer       = std::make_unique<UINT8[]> (mSize);
    size_t Offset = 0;
    for (const Bytes &Hob : Hobs) {
      std::memcpy (mBuffer.get () + Offset, Hob.data (), Hob.size ());
      Offset += Hob.size ();
    }
  }

  VOID *Start () { return mBuffer.get (); }

private:
  size_t                   mSize = 0;
  std::unique_ptr<UINT8[]> mBuffer;
};

}  // namespace HobTest

#endif  // DEBUG_PRINT_LEVEL_HOB_LIST_BUILDER_H_
