// The print library over every conversion this firmware uses, with arbitrary
// arguments, statuses and buffer sizes.
//
// The format is assembled from the input out of literal text and a whitelist
// of conversions (flags, width, precision, '*', 'L'), and the call passes each
// conversion an argument of the type it reads, so the varargs are well typed.
// Properties, for every buffer size 0..300:
//   - never more than BufferSize - 1 characters plus the terminator, so at
//     most 255 + 1 in the 256-byte buffer DebugPrint uses;
//   - nothing written past the buffer (guard bytes behind it, inside an
//     exactly-sized allocation);
//   - the returned length is the string's length;
//   - a cut result is the beginning of the uncut one.
//
// Input layout: u16 buffer size (mod 301), u8 conversions (mod 5), then per
// conversion: u8 literal length (mod 24) and the literal, u8 conversion (mod
// 10: a d u x X p r g s c), u8 flags (bits: '-' '0' '+' ' ' ',' 'L', width
// present, width from '*'), u8 width, u8 precision (bit 7: present, 0xFF: '*'),
// then the argument: u32, u64, or a string (u8 length mod 48, bytes; length
// 47 is a null pointer) or 16 GUID bytes; a trailing literal last.
#include <Library/PrintLib.h>
#include <Uefi/UefiBaseType.h>

#include "FuzzInput.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr size_t kMaxArguments = 5;
constexpr size_t kGuardSize    = 16;
constexpr UINT8  kGuard        = 0xA5;

// The types the print library takes with VA_ARG.
enum class ArgKind : UINT8 {
  Int32,
  Int64,
  Ascii,
  Unicode,
  Guid
};

struct Argument {
  ArgKind       Kind;
  UINT32        Int32;
  UINT64        Int64;
  const CHAR8  *Ascii;
  const CHAR16 *Unicode;
  const GUID   *Guid;
};

struct Call {
  std::string           Format;
  std::vector<Argument> Arguments;
};

//
// Calls AsciiSPrint with the arguments in their own types: each step picks the
// type of the next argument at run time and recurses with it appended.
//
template <typename... Passed>
UINTN
Invoke (CHAR8 *Buffer, UINTN Size, const Call &C, size_t Index, Passed... Args)
{
  if constexpr (sizeof...(Passed) < kMaxArguments) {
    if (Index < C.Arguments.size ()) {
      const Argument &A = C.Arguments[Index];
      switch (A.Kind) {
        case ArgKind::Int32:
          return Invoke (Buffer, Size, C, Index + 1, Args..., A.Int32);
        case ArgKind::Int64:
          return Invoke (Buffer, Size, C, Index + 1, Args..., A.Int64);
        case ArgKind::Ascii:
          return Invoke (Buffer, Size, C, Index + 1, Args..., A.Ascii);
        case ArgKind::Unicode:
          return Invoke (Buffer, Size, C, Index + 1, Args..., A.Unicode);
        case ArgKind::Guid:
          return Invoke (Buffer, Size, C, Index + 1, Args..., A.Guid);
      }
    }
  }

  return AsciiSPrint (Buffer, Size, C.Format.c_str (), Args...);
}

// Strings and GUIDs the arguments point at; they outlive the calls.
struct Pool {
  std::list<std::string>         Ascii;
  std::list<std::vector<CHAR16>> Unicode;
  std::list<GUID>                Guids;
};

void
AppendLiteral (FuzzInput::Reader &In, std::string &Format)
{
  for (uint8_t Byte : In.Bytes (In.U8 () % 24)) {
    // '%' starts a conversion: literal text gets "%%" instead.
    if (Byte == '%') {
      Format += "%%";
    } else if (Byte != '\0') {
      Format += (char)Byte;
    }
  }
}

Call
BuildCall (FuzzInput::Reader &In, Pool &P)
{
  static constexpr char kConversions[] = { 'a', 'd', 'u', 'x', 'X', 'p', 'r', 'g', 's', 'c' };

  Call   C;
  size_t Count = In.U8 () % 5;
  for (size_t Index = 0; Index < Count && C.Arguments.size () + 3 <= kMaxArguments; Index++) {
    AppendLiteral (In, C.Format);
    char    Conversion = kConversions[In.U8 () % sizeof (kConversions)];
    uint8_t Flags      = In.U8 ();
    uint8_t Width      = In.U8 ();
    uint8_t Precision  = In.U8 ();
    bool    Long       = (Flags & 0x20) != 0;

    C.Format += '%';
    if (Flags & 0x01) {
      C.Format += '-';
    }
    if (Flags & 0x02) {
      C.Format += '0';
    }
    if (Flags & 0x04) {
      C.Format += '+';
    }
    if (Flags & 0x08) {
      C.Format += ' ';
    }
    if (Flags & 0x10) {
      C.Format += ',';
    }
    if (Flags & 0x80) {
      C.Format += '*';
      C.Arguments.push_back ({ ArgKind::Int32, (UINT32)(INT32)(int8_t)Width * 3 });
    } else if (Flags & 0x40) {
      C.Format += std::to_string (Width * 2);
    }

    if (Precision == 0xFF) {
      C.Format += ".*";
      C.Arguments.push_back ({ ArgKind::Int32, Width });
    } else if (Precision & 0x80) {
      C.Format += '.';
      C.Format += std::to_string (Precision & 0x7F);
    }

    if (Long) {
      C.Format += 'L';
    }

    C.Format += Conversion;
    Argument A {};
    switch (Conversion) {
      case 'd':
      case 'u':
      case 'x':
      case 'X':
        if (Long) {
          A = { ArgKind::Int64, 0, In.U64 () };
        } else {
          A = { ArgKind::Int32, In.U32 () };
        }

        break;
      case 'c':
        A = { ArgKind::Int32, In.U8 () };
        break;
      case 'p':
      case 'r': {
        // A status is either one with a name or any 64-bit value.
        UINT64 Value = In.U64 ();
        if (Conversion == 'r' && (Value & 0x100) != 0) {
          Value = (Value & 0x8000000000000000ULL) | (Value & 0x3F);
        }

        if (Conversion == 'p') {
          // %p reads a VOID *; a character pointer has the same representation.
          A = { ArgKind::Ascii, 0, 0, reinterpret_cast<const CHAR8 *> (static_cast<uintptr_t> (Value)) };
        } else {
          A = { ArgKind::Int64, 0, Value };
        }

        break;
      }

      case 'a':
      case 's': {
        uint8_t Length = In.U8 () % 48;
        auto    Text   = In.Bytes (Length == 47 ? 0 : Length);
        if (Length == 47) {
          A = { Conversion == 'a' ? ArgKind::Ascii : ArgKind::Unicode };
        } else if (Conversion == 'a') {
          P.Ascii.emplace_back (Text.begin (), Text.end ());  // stops at an embedded NUL when printed
          A = { ArgKind::Ascii, 0, 0, P.Ascii.back ().c_str () };
        } else {
          P.Unicode.emplace_back ();
          for (size_t Byte = 0; Byte + 1 < Text.size (); Byte += 2) {
            P.Unicode.back ().push_back ((CHAR16)(Text[Byte] | (Text[Byte + 1] << 8)));
          }

          P.Unicode.back ().push_back (0);
          A = { ArgKind::Unicode, 0, 0, nullptr, P.Unicode.back ().data () };
        }

        break;
      }

      default: {  // 'g'
        auto Raw = In.Bytes (sizeof (GUID));
        if (Raw.empty ()) {
          A = { ArgKind::Guid };  // a null GUID pointer
        } else {
          Raw.resize (sizeof (GUID), 0);
          P.Guids.emplace_back ();
          std::memcpy (&P.Guids.back (), Raw.data (), sizeof (GUID));
          A = { ArgKind::Guid, 0, 0, nullptr, nullptr, &P.Guids.back () };
        }

        break;
      }
    }

    C.Arguments.push_back (A);
  }

  AppendLiteral (In, C.Format);
  return C;
}

// Prints into a buffer of exactly Size bytes followed by guard bytes, in an
// allocation of exactly that size; checks the bounds and returns the text.
std::string
PrintBounded (const Call &C, size_t Size)
{
  auto   Storage = std::make_unique<CHAR8[]> (Size + kGuardSize);
  CHAR8 *Buffer  = Storage.get ();
  std::memset (Buffer, kGuard, Size + kGuardSize);

  UINTN Length = Invoke (Buffer, Size, C, 0);
  for (size_t Index = Size; Index < Size + kGuardSize; Index++) {
    FUZZ_CHECK ((UINT8)Buffer[Index] == kGuard, "byte %zu past a %zu-byte buffer written, format \"%s\"", Index - Size,
                Size, C.Format.c_str ());
  }

  if (Size == 0) {
    FUZZ_CHECK (Length == 0, "length %llu for an empty buffer", (unsigned long long)Length);
    return std::string ();
  }

  FUZZ_CHECK (Length <= Size - 1, "length %llu in a %zu-byte buffer", (unsigned long long)Length, Size);
  FUZZ_CHECK (Buffer[Length] == '\0', "no terminator at the returned length %llu", (unsigned long long)Length);
  FUZZ_CHECK (std::strlen (Buffer) == Length, "returned %llu, string is %zu long", (unsigned long long)Length,
              std::strlen (Buffer));
  return std::string (Buffer, Length);
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FuzzInput::Reader In (Data, Size);
  size_t            BufferSize = In.U16 () % 301;
  Pool              P;
  Call              C = BuildCall (In, P);

  // Widths are below 800 and strings short: 4096 bytes hold any whole text.
  std::string Whole = PrintBounded (C, 4096);
  FUZZ_CHECK (Whole.size () < 4095, "whole text filled the reference buffer");

  std::string Cut = PrintBounded (C, BufferSize);
  FUZZ_CHECK (Cut == Whole.substr (0, Cut.size ()), "cut text is not the start of the whole text, format \"%s\"",
              C.Format.c_str ());
  FUZZ_CHECK (BufferSize == 0 || Cut.size () == std::min (Whole.size (), BufferSize - 1),
              "%zu characters in a %zu-byte buffer, whole text %zu", Cut.size (), BufferSize, Whole.size ());

  // The size DebugPrint and DebugAssert use.
  std::string Debug = PrintBounded (C, 256);
  FUZZ_CHECK (Debug.size () <= 255 && Debug == Whole.substr (0, Debug.size ()), "256-byte buffer: %zu characters",
              Debug.size ());
  return 0;
}
