// The DebugMask tool's words: numbers and masks as typed in the Shell, a
// module's name or handle value, and the next-boot options; the words it
// shares with QuorlaneSettings.
#include <gtest/gtest.h>

#include "DebugMaskArgs.h"

#include <Library/DebugLib.h>
#include <SettingsWords.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs tables of typed words through the DebugMask parsers and the SettingsWords helpers and
// compares the result code, the stored value and, for settings, the position of the refused word.
// Outputs are mostly preset to values such as 0x5A5A, so a parser that writes on refusal, or
// succeeds without writing, is caught. Text is written as char16_t literals and passed through a
// pointer cast that copies nothing, so the characters must outlive the call. The last tests tie
// the level names and the rate list shown to users to the tables the parsers read.
const CHAR16 *
W (const char16_t *Text)
{
  return reinterpret_cast<const CHAR16 *> (Text);
}

// The limit is on the value, not the digit count: the hex case with more than sixteen digits is
// accepted because its value is 1, and MAX_UINT64 is accepted in both bases.
TEST (DebugMaskParseNumber, HexWithPrefixAndDecimalUpTo64Bits)
{
  struct {
    const char16_t *Text;
    UINT64          Value;
  } const Cases[] = {
    { u"0", 0 },
    { u"70", 70 },
    { u"0x80000046", 0x80000046 },
    { u"0X1f", 0x1F },
    { u"0x0000000000000000000000001", 1 },  // leading zeros do not count as width
    { u"0xFFFFFFFFFFFFFFFF", MAX_UINT64 },
    { u"18446744073709551615", MAX_UINT64 },
  };
  // Case has to be a reference into the array, because the failure message gets the index by
  // subtracting Cases from its address.
  for (const auto &Case : Cases) {
    UINT64 Value = 0x5A5A;
    EXPECT_TRUE (DebugMaskParseNumber (W (Case.Text), &Value)) << "case " << (&Case - Cases);
    EXPECT_EQ (Value, Case.Value);
  }
}

// The whole word must be a number, so signs, blanks and trailing letters refuse it. 7E is refused
// because hex needs its prefix here, unlike the handle values below, which are also taken bare.
// 18446744073709551616 is 2^64, one past the largest value, and would wrap to 0 if overflow went
// unnoticed.
TEST (DebugMaskParseNumber, RejectsEverythingElseAndLeavesTheValue)
{
  const char16_t *Cases[] = {
    u"",
    u"0x",
    u"-1",
    u"+1",
    u" 1",
    u"1 ",
    u"12a",
    u"7E",
    u"0xG",
    u"x10",
    u"0x-1",
    u"0x 1",
    u"18446744073709551616",
    u"99999999999999999999",
    u"0x10000000000000000",
  };
  for (const char16_t *Text : Cases) {
    UINT64 Value = 0x5A5A;
    EXPECT_FALSE (DebugMaskParseNumber (W (Text), &Value)) << "case " << (&Text - Cases);
    EXPECT_EQ (Value, 0x5A5Au);
  }
}

// A word is matched both as hex, with or without 0x and in either case, and as a name. So 45 is
// read as 0x45, which is not this handle, and then fails as a name too.
TEST (DebugMaskNamesModule, ItsHandleValueOrItsNameOnly)
{
  // A value that is no valid memory: a lookup that read through it would
  // crash here instead of returning.
  const EFI_HANDLE Handle = (EFI_HANDLE)0x7E3F1A98;
  // A null Name stands for a module whose name is unknown; only its handle value can then match,
  // and an empty word still matches nothing.
  struct {
    const char16_t *Text;
    const char16_t *Name;
    BOOLEAN         Names;
  } const Cases[] = {
    { u"7E3F1A98", nullptr, TRUE },  // as listed
    { u"7e3f1a98", u"Quorlane", TRUE },
    { u"0x000000007E3F1A98", nullptr, TRUE },
    { u"7E3F1A99", nullptr, FALSE },
    { u"0", nullptr, FALSE },  // no index of a listing, nor a dh number
    { u"45", u"Quorlane", FALSE },
    { u"0x10000000000000000", nullptr, FALSE },
    { u"Quorlane", u"Quorlane", TRUE },
    { u"qUORLANE", u"Quorlane", TRUE },
    { u"quorlane", u"Quorlane.efi", TRUE },  // an image file's ".efi" may be left out
    { u"Quorlane.EFI", u"Quorlane.efi", TRUE },
    { u"Quorlane.efi", u"Quorlane", FALSE },  // but not added
    { u"Quor", u"Quorlane", FALSE },
    { u"Quorlane.e", u"Quorlane.efi", FALSE },
    { u"QuorlaneX", u"Quorlane.efi", FALSE },
    { u"Quorlane.exe", u"Quorlane.efi", FALSE },
    { u"", u"Quorlane", FALSE },
    { u"", nullptr, FALSE },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (::testing::Message () << "case " << (&Case - Cases));
    EXPECT_EQ (DebugMaskNamesModule (W (Case.Text), Handle, Case.Name == nullptr ? nullptr : W (Case.Name)),
               Case.Names);
  }
}

// The name starts after the last backslash. A path without one is returned whole, and a path that
// ends in one gives an empty name, not the directory's.
TEST (DebugMaskFileName, TheLastComponentOfAFilePath)
{
  const std::pair<const char16_t *, const char16_t *> Cases[] = {
    { u"\\EFI\\Tools\\Quorlane.efi", u"Quorlane.efi" },
    { u"\\Quorlane.efi", u"Quorlane.efi" },
    { u"Quorlane.efi", u"Quorlane.efi" },
    { u"\\EFI\\", u"" },
  };
  for (const auto &[Path, Name] : Cases) {
    // Building a u16string makes this a comparison of characters; the bare pointers would compare
    // by address.
    EXPECT_EQ (std::u16string ((const char16_t *)DebugMaskFileName (W (Path))), Name);
  }
}

// In these cases the start of the word decides which refusal is given: 0xZZ and the empty word are
// bad numbers, while ERROR,NOISE is a bad name. Names are ORed together, so ERROR,WARN gives
// 0x80000000 | 0x2 = 0x80000002. Unlike a next-boot level, a mask may use all 64 bits.
TEST (DebugMaskReadMask, NumbersOfSixtyFourBitsOrLevelNames)
{
  struct {
    const char16_t      *Text;
    DEBUG_MASK_MASK_WORD Read;
    UINT64               Mask;
  } const Cases[] = {
    { u"0x1FFFFFFFF", DebugMaskMaskOk, 0x1FFFFFFFF },
    { u"70", DebugMaskMaskOk, 70 },
    { u"ERROR,WARN", DebugMaskMaskOk, 0x80000002 },
    { u"verbose|init", DebugMaskMaskOk, 0x00400001 },
    { u"0xFFFFFFFFFFFFFFFF", DebugMaskMaskOk, MAX_UINT64 },
    { u"0x10000000000000000", DebugMaskMaskBadNumber, 0 },
    { u"0xZZ", DebugMaskMaskBadNumber, 0 },
    { u"", DebugMaskMaskBadNumber, 0 },
    { u"ERROR,NOISE", DebugMaskMaskBadName, 0 },
    { u"ERROR,", DebugMaskMaskBadName, 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (::testing::Message () << "case " << (&Case - Cases));
    UINT64 Mask = 0x5A5A;
    EXPECT_EQ (DebugMaskReadMask (W (Case.Text), &Mask), Case.Read);
    EXPECT_EQ (Mask, Case.Read == DebugMaskMaskOk ? Case.Mask : 0x5A5Au);
  }
}

// Options come as pairs of a word and its value. A missing value, an unknown or wrongly cased
// option, or a repeated one is a usage error, even when both values are equal.
TEST (DebugMaskParseSettings, LevelAndBaudInEitherOrderEachOnce)
{
  using Words = std::vector<const char16_t *>;
  // Bad is the index in Args of the refused value, not of its option: in -level 1 -baud 0115200 it
  // is 3. The last member of Request is the rate's index in the board's table, so 57600 gives 1
  // and 9600 gives 3.
  struct {
    Words                        Args;
    DEBUG_MASK_SETTINGS_WORDS    Result;
    DEBUG_MASK_NEXT_BOOT_REQUEST Request;  // on Ok
    UINTN                        Bad;      // on BadLevel, BadBaud
  } const Cases[] = {
    { { u"-level", u"0x80000046" }, DebugMaskSettingsOk, { TRUE, 0x80000046, FALSE, 0 }, 0 },
    { { u"-baud", u"57600" }, DebugMaskSettingsOk, { FALSE, 0, TRUE, 1 }, 0 },
    { { u"-level", u"70", u"-baud", u"9600" }, DebugMaskSettingsOk, { TRUE, 70, TRUE, 3 }, 0 },
    { { u"-baud", u"19200", u"-level", u"4294967295" }, DebugMaskSettingsOk, { TRUE, MAX_UINT32, TRUE, 2 }, 0 },
    // A rate is written in decimal: 115200 in hex or with a leading zero is refused.
    { { u"-baud", u"0x1C200" }, DebugMaskSettingsBadBaud, {}, 1 },
    { { u"-level", u"1", u"-baud", u"0115200" }, DebugMaskSettingsBadBaud, {}, 3 },
    { { u"-level", u"0x100000000" }, DebugMaskSettingsBadLevel, {}, 1 },
    { { u"-baud", u"9600", u"-level", u"1x" }, DebugMaskSettingsBadLevel, {}, 3 },
    { { u"-level", u"1", u"-baud", u"38400" }, DebugMaskSettingsBadBaud, {}, 3 },
    { { u"-baud", u"" }, DebugMaskSettingsBadBaud, {}, 1 },
    { { u"-level" }, DebugMaskSettingsUsage, {}, 0 },
    { { u"-level", u"1", u"-level", u"2" }, DebugMaskSettingsUsage, {}, 0 },
    { { u"-baud", u"9600", u"-baud", u"9600" }, DebugMaskSettingsUsage, {}, 0 },
    { { u"-level", u"1", u"-speed", u"9600" }, DebugMaskSettingsUsage, {}, 0 },
    { { u"-LEVEL", u"1" }, DebugMaskSettingsUsage, {}, 0 },
    { { u"-level", u"error,Warn|INFO", u"-baud", u"9600" }, DebugMaskSettingsOk, { TRUE, 0x80000042, TRUE, 3 }, 0 },
    { { u"-baud", u"9600", u"-level", u"ERROR,WARNING" }, DebugMaskSettingsBadLevelName, {}, 3 },
    { { u"-level", u"ERROR,0x40" }, DebugMaskSettingsBadLevelName, {}, 1 },
    { { u"-level", u"1", u"-baud", u"9600", u"-level", u"1" }, DebugMaskSettingsUsage, {}, 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (::testing::Message () << "case " << (&Case - Cases));
    std::vector<const CHAR16 *> Args;
    for (const char16_t *Word : Case.Args) {
      Args.push_back (W (Word));
    }

    // Every field starts at a value no case expects from a successful parse of an absent option.
    // With only -level given, the parser must therefore clear SetBaud and BaudBits itself, not
    // just fill in the level.
    DEBUG_MASK_NEXT_BOOT_REQUEST Request = { TRUE, 0x5A5A, TRUE, 7 };
    UINTN                        Bad     = 99;
    EXPECT_EQ (DebugMaskParseSettings (Args.size (), Args.data (), &Request, &Bad), Case.Result);
    // A refusal must leave the whole request as it was, including a level that had already parsed
    // well before a bad baud rate.
    const DEBUG_MASK_NEXT_BOOT_REQUEST Expected =
      Case.Result == DebugMaskSettingsOk ? Case.Request : DEBUG_MASK_NEXT_BOOT_REQUEST { TRUE, 0x5A5A, TRUE, 7 };
    EXPECT_EQ (Request.SetLevel, Expected.SetLevel);
    EXPECT_EQ (Request.Level, Expected.Level);
    EXPECT_EQ (Request.SetBaud, Expected.SetBaud);
    EXPECT_EQ (Request.BaudBits, Expected.BaudBits);
    bool Refused = Case.Result == DebugMaskSettingsBadLevel || Case.Result == DebugMaskSettingsBadLevelName ||
                   Case.Result == DebugMaskSettingsBadBaud;
    // Bad is written only for a refused value; success and usage errors leave it at 99.
    EXPECT_EQ (Bad, Refused ? Case.Bad : 99);
  }

  // A leading dash alone makes a word an option, known or not, so a mistyped option is not taken
  // for a module. Help needs the exact word.
  EXPECT_TRUE (DebugMaskIsOption (W (u"-verbose")));
  EXPECT_FALSE (DebugMaskIsOption (W (u"0x10")));
  EXPECT_TRUE (DebugMaskIsHelpOption (W (u"-?")));
  EXPECT_FALSE (DebugMaskIsHelpOption (W (u"-??")));
}

// Levels by name, as both tools read them (char and CHAR16 alike): the
// names of DebugLib.h without DEBUG_, any case, joined by ',' or '|'.
TEST (SettingsWords, LevelsByNameOrNumber)
{
  // The level must fit 32 bits, so 0x100000000 is refused. A repeated name just sets its bit
  // again, and an empty item between or after separators is a bad name. Numbers and names do not
  // mix: 0x40,ERROR fails as a number and ERROR,0x40 as a name.
  struct {
    const char              *Text;
    SettingsWords::LevelWord Result;
    UINT32                   Level;
  } const Cases[] = {
    { "ERROR,WARN,INFO", SettingsWords::LevelWord::Ok, 0x80000042 },
    { "error|warn|info", SettingsWords::LevelWord::Ok, 0x80000042 },
    { "Verbose,ERROR|init", SettingsWords::LevelWord::Ok, 0x80400001 },
    { "INFO,INFO", SettingsWords::LevelWord::Ok, 0x40 },
    { "LOADFILE", SettingsWords::LevelWord::Ok, 0x20000 },
    { "0x80000042", SettingsWords::LevelWord::Ok, 0x80000042 },
    { "66", SettingsWords::LevelWord::Ok, 66 },
    { "", SettingsWords::LevelWord::BadNumber, 0 },
    { "0x100000000", SettingsWords::LevelWord::BadNumber, 0 },
    { "-1", SettingsWords::LevelWord::BadNumber, 0 },
    { "0x40,ERROR", SettingsWords::LevelWord::BadNumber, 0 },
    { "ERROR,", SettingsWords::LevelWord::BadName, 0 },
    { "ERROR,,WARN", SettingsWords::LevelWord::BadName, 0 },
    { "ERROR WARN", SettingsWords::LevelWord::BadName, 0 },
    { "ERR", SettingsWords::LevelWord::BadName, 0 },
    { "ERRORS", SettingsWords::LevelWord::BadName, 0 },
    { "DEBUG_ERROR", SettingsWords::LevelWord::BadName, 0 },
    { "ERROR,0x40", SettingsWords::LevelWord::BadName, 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Text);
    // Widening each char by value is enough because the cases are plain ASCII.
    std::u16string Wide (Case.Text, Case.Text + std::strlen (Case.Text));
    // One output for each character type, so that neither reading can hide a failure of the other.
    UINT32         Narrow = 0x5A5A, Level = 0x5A5A;
    EXPECT_EQ (SettingsWords::ReadLevel (Case.Text, &Narrow), Case.Result);
    EXPECT_EQ (SettingsWords::ReadLevel (W (Wide.c_str ()), &Level), Case.Result);
    const UINT32 Expected = Case.Result == SettingsWords::LevelWord::Ok ? Case.Level : 0x5A5A;
    EXPECT_EQ (Narrow, Expected);
    EXPECT_EQ (Level, Expected);
  }

  // The names are DebugLib.h's: each one reads as its DEBUG_ constant.
  EXPECT_EQ ((UINT32)(DEBUG_ERROR | DEBUG_WARN | DEBUG_INFO), 0x80000042u);
  // A name added to the table must also be added to LevelNameList, the text that offers the names
  // to the user.
  for (const auto &Entry : SettingsWords::LevelNames) {
    UINT32 Level = 0;
    EXPECT_TRUE (SettingsWords::ParseLevel (Entry.Name, &Level)) << Entry.Name;
    EXPECT_EQ (Level, Entry.Bit) << Entry.Name;
    EXPECT_NE (std::string (SettingsWords::LevelNameList).find (Entry.Name), std::string::npos) << Entry.Name;
  }
}

// Names come with ERROR first and then by rising bit, with a leading space and parentheses so the
// text can follow a number directly. Unnamed bits are skipped: 0x40000401 shows only INIT (0x1)
// and BM (0x400). With no named bit the text is empty, without parentheses.
TEST (SettingsWords, ALevelShowsTheNamesOfItsNamedBits)
{
  struct {
    UINT64      Level;
    const char *Names;
  } const Cases[] = {
    { 0x80000042, " (ERROR WARN INFO)" },
    { 0x00000042, " (WARN INFO)" },
    { 0, "" },
    { 0x7F800A00, "" },              // only bits without a name
    { 0x40000401, " (INIT BM)" },    // named bits among unnamed ones
    { 0x180000000ull, " (ERROR)" },  // a 64-bit mask: the bits above 31 have none
    { 0xFFFFFFFF, " (ERROR INIT WARN LOAD FS POOL PAGE INFO DISPATCH VARIABLE BM BLKIO NET UNDI LOADFILE EVENT GCD "
                  "CACHE VERBOSE)" },
  };
  for (const auto &Case : Cases) {
    EXPECT_STREQ (SettingsWords::LevelNamesOf (Case.Level).Text, Case.Names) << std::hex << Case.Level;
  }
}

// The refusal names every rate the board's bits select, in the bits' order.
TEST (SettingsWords, TheRateListIsTheBoardsRates)
{
  std::string Listed;
  // The index in BaudRates is the bit value itself, so each rate must parse back to its own
  // position; reordering the table would change what the stored bits mean.
  for (size_t Bits = 0; Bits < ARRAY_SIZE (QuorlaneCmos::BaudRates); Bits++) {
    UINT8 Found = 0xFF;
    EXPECT_TRUE (SettingsWords::ParseBaudRate (std::to_string (QuorlaneCmos::BaudRates[Bits]).c_str (), &Found));
    EXPECT_EQ (Found, Bits);
    // Rebuilds the list as a sentence would have it: nothing before the first rate, " or " before
    // the last and a comma before the others, giving "115200, 57600, 19200 or 9600".
    Listed += (Bits == 0                                          ? ""
               : Bits + 1 == ARRAY_SIZE (QuorlaneCmos::BaudRates) ? " or "
                                                                  : ", ") +
              std::to_string (QuorlaneCmos::BaudRates[Bits]);
  }

  // The list is a text of its own, so a change to the rate table fails here until the text
  // follows.
  EXPECT_EQ (Listed, SettingsWords::BaudRateList);
}

}  // namespace
