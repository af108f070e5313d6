// The debug print level library's construction over an arbitrary
// configuration table and HOB list.
//
// The input chooses the configuration-table entries (how many, their GUIDs,
// whether and where HobListGuid appears), the HOB list bytes, the fallback
// word, the TPL of the constructor's query and the CMOS level bytes. The HOB
// bytes sit at the very end of a heap buffer of exactly their size, so a walk
// that reads past the HOB it should stop at runs off the allocation
// (AddressSanitizer), and a walk that does not advance hangs (-timeout).
//
// An independent walk here says what the level must be: the first
// GUID-extension HOB named DebugLevelHobGuid with a HobLength of at least 28,
// reached by a walk that stops at type 0xFFFF or at a HobLength below 8;
// otherwise CMOS (or the fallback word when there are no entries).
//
// Input layout (FuzzInput::Reader, see make-corpus.py):
//   u8  flags    bits 1:0 TPL (0/3 application, 1 callback, 2 notify),
//                bit 2 terminator (0 end HOB, 1 zero-length HOB),
//                bit 3 raw HOB bytes (else records)
//   u8  cmos[4]  bytes 0x7A..0x7D
//   u64 fallback word
//   u8  entries  (mod 9), each: u8 kind (mod 4: HobListGuid, HobListGuid with
//                one byte changed, DebugLevelHobGuid, 16 GUID bytes follow)
//   rest         raw HOB bytes, or records: u8 op (mod 4)
//                0/1 level-named / other-named GUID HOB: u16 HobLength,
//                    u8 data size (mod 40), data
//                2   any HOB: u16 type, u16 HobLength, u8 body size (mod 64), body
//                3   end HOB: u16 HobLength
#include <Uefi.h>
#include <Pi/PiHob.h>

#include <Library/DebugPrintErrorLevelLib.h>

#include "DebugPrintLevelLibReset.h"
#include "Fake/FakeBootServices.h"
#include "FuzzInput.h"
#include "Sim/Cmos.h"
#include "Sim/SimPlatform.h"

#include <cstring>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize     = sizeof (EFI_HOB_GENERIC_HEADER);
constexpr size_t kNameOffset     = OFFSET_OF (EFI_HOB_GUID_TYPE, Name);
constexpr size_t kDataOffset     = sizeof (EFI_HOB_GUID_TYPE);
constexpr size_t kLevelHobLength = kDataOffset + sizeof (UINT32);

void
Put16 (Bytes &Out, uint16_t Value)
{
  Out.push_back ((uint8_t)Value);
  Out.push_back ((uint8_t)(Value >> 8));
}

void
PutHeader (Bytes &Out, uint16_t Type, uint16_t Length)
{
  Put16 (Out, Type);
  Put16 (Out, Length);
  Out.insert (Out.end (), 4, 0);
}

void
PutGuid (Bytes &Out, const EFI_GUID &Guid)
{
  const uint8_t *Raw = reinterpret_cast<const uint8_t *> (&Guid);
  Out.insert (Out.end (), Raw, Raw + sizeof (Guid));
}

uint16_t
Get16 (const Bytes &In, size_t Offset)
{
  return (uint16_t)(In[Offset] | (In[Offset + 1] << 8));
}

EFI_GUID
NearMiss (EFI_GUID Guid, uint8_t Selector)
{
  reinterpret_cast<uint8_t *> (&Guid)[Selector % sizeof (Guid)] ^= (uint8_t)(1u << (Selector >> 5));
  return Guid;
}

// The list as the records describe it; claimed lengths and the bytes
// actually laid down are chosen apart, so a walk may land anywhere.
Bytes
BuildFromRecords (FuzzInput::Reader &In)
{
  Bytes Out;
  while (!In.Empty ()) {
    uint8_t Op = In.U8 () % 4;
    switch (Op) {
      case 0:
      case 1: {
        uint16_t Length = In.U16 ();
        Bytes    Data   = In.Bytes (In.U8 () % 40);
        PutHeader (Out, EFI_HOB_TYPE_GUID_EXTENSION, Length);
        PutGuid (Out, Op == 0 ? DebugLevelHobGuid : NearMiss (DebugLevelHobGuid, (uint8_t)Data.size ()));
        Out.insert (Out.end (), Data.begin (), Data.end ());
        break;
      }

      case 2: {
        uint16_t Type   = In.U16 ();
        uint16_t Length = In.U16 ();
        Bytes    Body   = In.Bytes (In.U8 () % 64);
        PutHeader (Out, Type, Length);
        Out.insert (Out.end (), Body.begin (), Body.end ());
        break;
      }

      default:
        PutHeader (Out, EFI_HOB_TYPE_END_OF_HOB_LIST, In.U16 ());
        break;
    }
  }

  return Out;
}

struct Expected {
  bool     Found = false;
  uint32_t Level = 0;
};

//
// The reference walk, which also completes the list so that it is
// well-framed in memory: every HOB the walk visits lies wholly inside the
// buffer (missing bytes are zero), and where the walk would run past the
// fuzzer's bytes a terminator is laid down. The buffer then ends where a
// correct walk must stop reading.
//
Expected
WalkAndFrame (Bytes &List, bool ZeroLengthTerminator)
{
  Expected Result;
  size_t   Position = 0;
  for (;;) {
    if (Position + kHeaderSize > List.size ()) {
      if (Position + 4 <= List.size ()) {
        List.resize (Position + kHeaderSize, 0);  // type and length given
      } else {
        List.resize (Position, 0);
        PutHeader (List, ZeroLengthTerminator ? EFI_HOB_TYPE_GUID_EXTENSION : EFI_HOB_TYPE_END_OF_HOB_LIST,
                   ZeroLengthTerminator ? 0 : kHeaderSize);
      }
    }

    uint16_t Type   = Get16 (List, Position);
    uint16_t Length = Get16 (List, Position + 2);
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST || Length < kHeaderSize) {
      List.resize (Position + kHeaderSize);  // nothing of the list lies beyond
      return Result;
    }

    if (Position + Length > List.size ()) {
      List.resize (Position + Length, 0);
    }

    if (Type == EFI_HOB_TYPE_GUID_EXTENSION && Length >= kLevelHobLength &&
        std::memcmp (&List[Position + kNameOffset], &DebugLevelHobGuid, sizeof (EFI_GUID)) == 0)
    {
      std::memcpy (&Result.Level, &List[Position + kDataOffset], sizeof (Result.Level));
      Result.Found = true;
      List.resize (Position + Length);
      return Result;
    }

    Position += Length;
  }
}

// A well-formed list with a level HOB: where a configuration-table entry
// other than the first HobListGuid one points. Taking its level is a fault.
struct Decoy {
  static constexpr uint32_t kLevel = 0xDEC0DE5Au;

  Decoy ()
  {
    PutHeader (Bytes, EFI_HOB_TYPE_GUID_EXTENSION, kLevelHobLength + 4);
    PutGuid (Bytes, DebugLevelHobGuid);
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Bytes.push_back ((uint8_t)(kLevel >> Shift));
    }

    Bytes.insert (Bytes.end (), 4, 0);
    PutHeader (Bytes, EFI_HOB_TYPE_END_OF_HOB_LIST, kHeaderSize);
  }

  std::vector<uint8_t> Bytes;
};

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  static Decoy      sDecoy;
  FuzzInput::Reader In (Data, Size);

  uint8_t                  Flags                = In.U8 ();
  static constexpr EFI_TPL kTpls[]              = { TPL_APPLICATION, TPL_CALLBACK, TPL_NOTIFY, TPL_APPLICATION };
  EFI_TPL                  Tpl                  = kTpls[Flags & 3];
  bool                     ZeroLengthTerminator = (Flags & 4) != 0;
  bool                     Raw                  = (Flags & 8) != 0;
  Bytes                    CmosLevel            = In.Bytes (4);
  CmosLevel.resize (4, 0);
  uint64_t Fallback = In.U64 ();

  // Configuration table: the first HobListGuid entry gets the list under
  // test, every other entry a decoy.
  std::vector<EFI_CONFIGURATION_TABLE> Entries (In.U8 () % 9);
  bool                                 HasHobList = false;
  for (EFI_CONFIGURATION_TABLE &Entry : Entries) {
    uint8_t Kind = In.U8 ();
    switch (Kind % 4) {
      case 0:
        Entry.VendorGuid = HobListGuid;
        break;
      case 1:
        Entry.VendorGuid = NearMiss (HobListGuid, Kind);
        break;
      case 2:
        Entry.VendorGuid = DebugLevelHobGuid;
        break;
      default: {
        Bytes Raw16 = In.Bytes (sizeof (EFI_GUID));
        Raw16.resize (sizeof (EFI_GUID), 0);
        std::memcpy (&Entry.VendorGuid, Raw16.data (), sizeof (EFI_GUID));
        break;
      }
    }

    Entry.VendorTable = sDecoy.Bytes.data ();
    if (!HasHobList && std::memcmp (&Entry.VendorGuid, &HobListGuid, sizeof (EFI_GUID)) == 0) {
      HasHobList        = true;
      Entry.VendorTable = nullptr;  // the list under test, placed below
    }
  }

  Bytes    List     = Raw ? In.Rest () : BuildFromRecords (In);
  Expected FromHobs = WalkAndFrame (List, ZeroLengthTerminator);
  auto     Placed   = std::make_unique<uint8_t[]> (List.size ());
  std::memcpy (Placed.get (), List.data (), List.size ());
  for (EFI_CONFIGURATION_TABLE &Entry : Entries) {
    if (Entry.VendorTable == nullptr) {
      Entry.VendorTable = Placed.get ();
    }
  }

  Sim::Platform      Board;
  Sim::Cmos          Cmos { Board };
  Fake::BootServices Bs;
  Board.Recording = false;
  std::memcpy (&Cmos.Bytes[0x7A], CmosLevel.data (), 4);
  Bs.SetConfigurationTable (Entries);
  Bs.CurrentTpl = Tpl;
  ResetDebugPrintLevelLib ();
  FallbackErrorLevelWord = Fallback;

  EFI_HANDLE Image  = Bs.CreateImageHandle ();
  EFI_STATUS Status = DebugPrintLevelLibConstructor (Image, Bs.SystemTable ());
  FUZZ_CHECK (Status == EFI_SUCCESS, "constructor returned 0x%llx", (unsigned long long)Status);
  FUZZ_CHECK (Bs.Interface (Image, DebugMaskProtocolGuid) == &mDebugMaskProtocol,
              "debug mask protocol not on the image handle");

  // What the level must be.
  bool     Settled;
  uint32_t Level;
  bool     CmosRead;
  uint32_t CmosValue =
    (uint32_t)CmosLevel[0] | (uint32_t)CmosLevel[1] << 8 | (uint32_t)CmosLevel[2] << 16 | (uint32_t)CmosLevel[3] << 24;
  bool BuildTime = Entries.empty () && (Fallback & FallbackWordValid) != 0;
  bool HobLevel  = !Entries.empty () && HasHobList && FromHobs.Found;
  if (BuildTime || HobLevel) {
    Settled  = true;
    Level    = BuildTime ? (uint32_t)Fallback : FromHobs.Level;
    CmosRead = false;
  } else if (Tpl <= TPL_CALLBACK) {
    Settled  = true;
    Level    = CmosValue;
    CmosRead = true;
  } else {
    Settled  = false;
    Level    = 0;
    CmosRead = false;
  }

  FUZZ_CHECK ((mErrorLevelSettled != FALSE) == Settled, "settled %d, expected %d", mErrorLevelSettled, Settled);
  FUZZ_CHECK (mDebugPrintErrorLevel == Level, "level 0x%08x, expected 0x%08x", mDebugPrintErrorLevel, Level);
  FUZZ_CHECK (Cmos.DataReads == (CmosRead ? 4u : 0u), "%u CMOS data reads", Cmos.DataReads);

  // A later query and the protocol tell the same, and read nothing more.
  FUZZ_CHECK (GetDebugPrintErrorLevel () == Level, "query disagrees");
  UINTN Mask = ~(UINTN)0;
  FUZZ_CHECK (mDebugMaskProtocol.GetDebugMask (&mDebugMaskProtocol, &Mask) == EFI_SUCCESS && Mask == Level,
              "GetDebugMask 0x%llx", (unsigned long long)Mask);
  FUZZ_CHECK (Cmos.DataReads == (CmosRead ? 4u : 0u), "CMOS read again");

  ResetDebugPrintLevelLib ();
  return 0;
}
