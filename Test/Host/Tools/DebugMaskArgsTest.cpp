// The DebugMask tool's words: numbers as typed in the Shell, and handles
// matched against the list of handles that carry the protocol.
#include <gtest/gtest.h>

#include "DebugMaskArgs.h"

namespace {

const CHAR16 *
W (const char16_t *Text)
{
  return reinterpret_cast<const CHAR16 *>(Text);
}

TEST (DebugMaskParseNumber, HexWithPrefixAndDecimalUpTo64Bits)
{
  struct {
    const char16_t    *Text;
    UINT64            Value;
  } const  Cases[] = {
    { u"0", 0 },
    { u"70", 70 },
    { u"0x80000046", 0x80000046 },
    { u"0X1f", 0x1F },
    { u"0x0000000000000000000000001", 1 },  // leading zeros do not count as width
    { u"0xFFFFFFFFFFFFFFFF", MAX_UINT64 },
    { u"18446744073709551615", MAX_UINT64 },
  };
  for (const auto &Case : Cases) {
    UINT64  Value = 0x5A5A;
    EXPECT_TRUE (DebugMaskParseNumber (W (Case.Text), &Value)) << "case " << (&Case - Cases);
    EXPECT_EQ (Value, Case.Value);
  }
}

TEST (DebugMaskParseNumber, RejectsEverythingElseAndLeavesTheValue)
{
  const char16_t  *Cases[] = {
    u"", u"0x", u"-1", u"+1", u" 1", u"1 ", u"12a", u"7E", u"0xG", u"x10", u"0x-1", u"0x 1",
    u"18446744073709551616", u"99999999999999999999", u"0x10000000000000000",
  };
  for (const char16_t *Text : Cases) {
    UINT64  Value = 0x5A5A;
    EXPECT_FALSE (DebugMaskParseNumber (W (Text), &Value)) << "case " << (&Text - Cases);
    EXPECT_EQ (Value, 0x5A5Au);
  }
}

TEST (DebugMaskFindHandle, ListedIndexOrListedValueOnly)
{
  // Values that are no valid memory: a lookup that read through them would
  // crash here instead of returning.
  const EFI_HANDLE  Handles[] = { (EFI_HANDLE)0x7E3F1A98, (EFI_HANDLE)0x12345678, (EFI_HANDLE)0xDEA5E18 };
  struct {
    const char16_t    *Text;
    BOOLEAN           Found;
    UINTN             Index;
  } const  Cases[] = {
    { u"0", TRUE, 0 },
    { u"2", TRUE, 2 },
    { u"7E3F1A98", TRUE, 0 },           // as listed
    { u"7e3f1a98", TRUE, 0 },
    { u"0x7E3F1A98", TRUE, 0 },
    { u"0x000000000DEA5E18", TRUE, 2 },
    { u"12345678", TRUE, 1 },           // all digits, but no index: read as the listed value
    { u"3", FALSE, 0 },                 // one past the last index
    { u"0x2", FALSE, 0 },               // a prefixed word is a value, never an index
    { u"0x1000", FALSE, 0 },
    { u"7E3F1A99", FALSE, 0 },
    { u"zz", FALSE, 0 },
    { u"", FALSE, 0 },
    { u"0x10000000000000000", FALSE, 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (::testing::Message () << "case " << (&Case - Cases));
    UINTN  Index = 99;
    EXPECT_EQ (DebugMaskFindHandle (W (Case.Text), Handles, ARRAY_SIZE (Handles), &Index), Case.Found);
    EXPECT_EQ (Index, Case.Found ? Case.Index : 99);
  }
}

TEST (DebugMaskFindHandle, NothingMatchesAnEmptyList)
{
  UINTN  Index = 99;
  EXPECT_FALSE (DebugMaskFindHandle (W (u"0"), nullptr, 0, &Index));
  const EFI_HANDLE  One[] = { (EFI_HANDLE)0x1000 };
  EXPECT_FALSE (DebugMaskFindHandle (W (u"0"), One, 0, &Index));
  EXPECT_FALSE (DebugMaskFindHandle (W (u"1000"), One, 0, &Index));
  EXPECT_EQ (Index, 99u);
}

}  // namespace
