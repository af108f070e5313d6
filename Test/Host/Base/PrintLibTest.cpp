// The print library against the formats this tree uses, and its bounds.
#include <gtest/gtest.h>

#include <Library/PrintLib.h>
#include <Uefi.h>

#include <cstring>
#include <string>

namespace {

// Checks AsciiSPrint in two ways. Table entries pair the exact text wanted with a captureless
// lambda that makes the call, so entries with different argument types fit one function pointer
// type; the parameterized test runs each entry through Print and compares. The PrintBounds tests
// cover output that does not fit, a missing buffer and malformed formats, looking at the returned
// length, the terminator and the bytes around them.
struct FormatCase {
  const char *Name;
  std::string Expected;
  std::string (*Render) ();
};

// Formats into 256 bytes and checks that the returned length leaves out the terminator. An
// expected text must therefore stay within 255 characters. The arguments go on as C variadic
// arguments, so their types have to match the conversions exactly; nothing converts them.
template <typename... Args>
std::string
Print (const char *Format, Args... Arguments)
{
  CHAR8 Buffer[256];
  UINTN Length = AsciiSPrint (Buffer, sizeof (Buffer), Format, Arguments...);
  EXPECT_EQ (Length, std::strlen (Buffer));
  return std::string (Buffer, Length);
}

class PrintFormat : public testing::TestWithParam<FormatCase> {};

TEST_P (PrintFormat, RendersAsFirmwareLogsExpect)
{
  // Render is called here and not when the table is built, so a failed length check inside Print
  // is reported under this entry.
  EXPECT_EQ (GetParam ().Render (), GetParam ().Expected);
}

const FormatCase kFormats[] = {
  { "AssertLine", "ASSERT [Quorlane] Platform/Dxe/Quorlane/Quorlane.cpp(42): !EFI_ERROR (Status)\n",
    [] {
      return Print ("ASSERT [%a] %a(%d): %a\n", "Quorlane", "Platform/Dxe/Quorlane/Quorlane.cpp", 42,
                    "!EFI_ERROR (Status)");
    } },
  { "StatusLine", "\nASSERT_EFI_ERROR (Status = Not Found)\n",
    [] { return Print ("\nASSERT_EFI_ERROR (Status = %r)\n", EFI_NOT_FOUND); } },
  { "StatusNames", "Success|Invalid Parameter|Out of Resources|Unsupported|HTTP Error|Warning Stale Data",
    [] {
      return Print ("%r|%r|%r|%r|%r|%r", EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES, EFI_UNSUPPORTED,
                    EFI_HTTP_ERROR, EFI_WARN_STALE_DATA);
    } },
  // Codes without a name, including the gap at 29 and 30 and an error bit alone.
  { "UnknownStatusHex", "8000000000000063|0000000000000042|800000000000001D|8000000000000000|0000000000000008",
    [] {
      // Unnamed codes come out as 16 uppercase hex digits. 0x1D is 29, in the gap, and 8 is one
      // past the last named warning, EFI_WARN_RESET_REQUIRED.
      return Print ("%r|%r|%r|%r|%r", (EFI_STATUS)0x8000000000000063ULL, (EFI_STATUS)0x42,
                    (EFI_STATUS)0x800000000000001DULL, (EFI_STATUS)MAX_BIT, (EFI_STATUS)8);
    } },
  { "NamesAroundTheGap", "End of Media|End of File|Load Error|Warning Reset Required",
    [] { return Print ("%r|%r|%r|%r", EFI_END_OF_MEDIA, EFI_END_OF_FILE, EFI_LOAD_ERROR, EFI_WARN_RESET_REQUIRED); } },
  { "SignedAndUnsigned", "-17|4294967279|0|2147483647|-2147483648",
    [] { return Print ("%d|%u|%d|%d|%d", -17, (UINT32)-17, 0, 0x7FFFFFFF, (INT32)0x80000000u); } },
  { "SixtyFourBit", "-9223372036854775808|18446744073709551615|FFFFFFFFFFFFFFFF",
    [] { return Print ("%Ld|%Lu|%LX", (INT64)0x8000000000000000ULL, ~0ULL, ~0ULL); } },
  { "Hex", "3f8|3F8|000003F8|      ff|ff      |",
    [] { return Print ("%x|%X|%08X|%8x|%-8x|", 0x3F8, 0x3F8, 0x3F8, 0xFF, 0xFF); } },
  { "Pointer", "000000007FE1A018", [] { return Print ("%p", (VOID *)0x7FE1A018ULL); } },
  { "Padding", "[   42][42   ][00042][+42][ 42][1,234,567]",
    [] { return Print ("[%5d][%-5d][%05d][%+d][% d][%,d]", 42, 42, 42, 42, 42, 1234567); } },
  // Thousands separators are for decimal output only.
  { "CommaIsDecimalOnly", "1,234,567|12d687|12D687|-1,234,567",
    [] { return Print ("%,u|%,x|%,X|%,d", 1234567, 0x12D687, 0x12D687, -1234567); } },
  { "StarWidthAndPrecision", "[   ab][abc][00007]", [] { return Print ("[%*a][%.3a][%.5d]", 5, "ab", "abcdef", 7); } },
  { "Strings", "ascii|<null string>|wide|c|100%",
    [] {
      // Spelled out as 16-bit units because a wide literal has wchar_t units, which can be four
      // bytes on the host.
      static const CHAR16 kWide[] = { 'w', 'i', 'd', 'e', 0 };
      return Print ("%a|%a|%s|%c|100%%", "ascii", (const CHAR8 *)nullptr, kWide, 'c');
    } },
  // Every field keeps its leading zeros.
  { "Guid", "0C1E8A7B-0F31-0D55-0E21-6B7011A43C58",
    [] {
      static const EFI_GUID kGuid = { 0x0C1E8A7B, 0x0F31, 0x0D55, { 0x0E, 0x21, 0x6B, 0x70, 0x11, 0xA4, 0x3C, 0x58 } };
      return Print ("%g", &kGuid);
    } },
};

INSTANTIATE_TEST_SUITE_P (Formats, PrintFormat, testing::ValuesIn (kFormats),
                          [] (const testing::TestParamInfo<FormatCase> &Info) {
                            // The name becomes part of the test's name, so it must be unique and
                            // hold no spaces or punctuation.
                            return std::string (Info.param.Name);
                          });

// Output that does not fit is cut at BufferSize - 1 characters plus the
// terminator; the bytes behind the buffer are never touched.
TEST (PrintBounds, CutsAtTheBufferWhateverTheConversion)
{
  const std::string Long (400, 'x');
  // A row's full output must be at least Size characters, because the loop expects exactly Size -
  // 1. Ten times "Not Found" is 90 characters for a size of 64. Size 1 has room for the terminator
  // alone, giving length 0.
  struct {
    const char *Format;
    UINTN       Size;
  } const kCases[] = {
    { "%a", 256 },
    { "%a", 8 },
    { "%a", 1 },
    { "%100000d", 16 },
    { "%-300d|", 256 },
    { "%0300x", 256 },
    { "%r%r%r%r%r%r%r%r%r%r", 64 },
    { "%,Ld%,Ld%,Ld", 12 },
  };

  for (const auto &Case : kCases) {
    SCOPED_TRACE (Case.Format);
    // The last 32 characters are a guard behind the size passed on; they must still be '#'
    // afterwards.
    std::string Arena (Case.Size + 32, '#');
    UINTN       Length;
    // The format picks the argument list. A new row starting with %r gets ten statuses, one
    // starting with "%," three 64-bit values, and other rows a single int, so its conversions must
    // fit that.
    if (std::strcmp (Case.Format, "%a") == 0) {
      Length = AsciiSPrint (Arena.data (), Case.Size, Case.Format, Long.c_str ());
    } else if (Case.Format[1] == 'r') {
      Length =
        AsciiSPrint (Arena.data (), Case.Size, Case.Format, EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND,
                     EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND);
    } else if (Case.Format[1] == ',') {
      // The first value alone takes 26 characters with its separators, so a size of 12 cuts inside
      // one number.
      Length = AsciiSPrint (Arena.data (), Case.Size, Case.Format, (INT64)-9000000000000000000LL, (INT64)1, (INT64)2);
    } else {
      Length = AsciiSPrint (Arena.data (), Case.Size, Case.Format, 7);
    }

    EXPECT_EQ (Length, Case.Size - 1);
    EXPECT_EQ (Arena[Length], '\0');
    // Equal only if no stray terminator sits earlier in the text.
    EXPECT_EQ (std::strlen (Arena.c_str ()), Length);
    EXPECT_EQ (Arena.substr (Case.Size), std::string (32, '#'));
  }
}

TEST (PrintBounds, NoBufferOrNoRoomWritesNothing)
{
  CHAR8 Byte = '#';
  EXPECT_EQ (AsciiSPrint (nullptr, 16, "%a", "text"), 0u);
  // With size 0 there is no room even for a terminator, so Byte must keep its '#'.
  EXPECT_EQ (AsciiSPrint (&Byte, 0, "%a", "text"), 0u);
  EXPECT_EQ (Byte, '#');
}

TEST (PrintBounds, UnknownConversionIsShownAndConsumesNothing)
{
  // The 5 is still there for %d, which shows that %q took no argument.
  EXPECT_EQ (Print ("%q %d", 5), "%q 5");
  // A lone % at the end is dropped, and the space before it stays.
  EXPECT_EQ (Print ("trailing %"), "trailing ");
}

}  // namespace
