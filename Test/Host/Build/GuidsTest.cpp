// The GUIDs the product defines, against the tests' own copy of what the
// driver promises (ExpectedGuids.h), and the files the build writes from both
// for the scripts: a GUID mistyped in a driver or tool header, or mangled on
// its way to a script, fails here by name.
#include <gtest/gtest.h>

#include <ExpectedGuids.h>
#include <Guid/QuorlaneHii.h>
#include <Library/DebugPrintLevelLib.h>
#include <Protocol/DebugMask.h>

#include "QuorlaneFfs.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

struct Promise {
  const char *Product;  // the product's name, as product.sh spells it
  EFI_GUID    Defined;
  const char *Expected;  // the tests' name, as expected.sh spells it
  EFI_GUID    Wanted;
};

const Promise kPromises[] = {
  { "QUORLANE_HII_SOURCE_GUID", QUORLANE_HII_SOURCE_GUID, "EXPECTED_HII_SOURCE_GUID", EXPECTED_HII_SOURCE_GUID },
  { "QUORLANE_HII_SECOND_GUID", QUORLANE_HII_SECOND_GUID, "EXPECTED_HII_SECOND_GUID", EXPECTED_HII_SECOND_GUID },
  { "EFI_DEBUG_MASK_PROTOCOL_GUID", EFI_DEBUG_MASK_PROTOCOL_GUID, "EXPECTED_DEBUG_MASK_PROTOCOL_GUID",
    EXPECTED_DEBUG_MASK_PROTOCOL_GUID },
  { "DEBUG_LEVEL_HOB_GUID", DEBUG_LEVEL_HOB_GUID, "EXPECTED_DEBUG_LEVEL_HOB_GUID", EXPECTED_DEBUG_LEVEL_HOB_GUID },
  { "QUORLANE_FILE_GUID", QUORLANE_FILE_GUID, "EXPECTED_QUORLANE_FILE_GUID", EXPECTED_QUORLANE_FILE_GUID },
};

// Registry form, written here rather than taken from a library under test.
std::string
RegistryForm (const EFI_GUID &Guid)
{
  char Text[37];
  std::snprintf (Text, sizeof (Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                 Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                 Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// NAME=GUID lines of a file the build wrote; a line of any other form fails.
std::map<std::string, std::string>
ReadGuidFile (const std::string &Name)
{
  const std::string Path = std::string (QUORLANE_GUID_DIR) + "/" + Name;
  std::ifstream     In (Path);
  EXPECT_TRUE (In.good ()) << Path;
  const std::regex Entry ("([A-Za-z0-9_]+)=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
  std::map<std::string, std::string> Guids;
  std::string                        Line;
  while (std::getline (In, Line)) {
    std::smatch Match;
    if (Line.empty () || Line[0] == '#') {
      continue;
    }

    if (!std::regex_match (Line, Match, Entry)) {
      ADD_FAILURE () << Path << ": '" << Line << "'";
      continue;
    }

    EXPECT_TRUE (Guids.emplace (Match[1], Match[2]).second) << Path << ": " << Match[1] << " twice";
  }

  return Guids;
}

TEST (Guids, ProductDefinesWhatTheDriverPromises)
{
  for (const Promise &P : kPromises) {
    EXPECT_EQ (RegistryForm (P.Defined), RegistryForm (P.Wanted)) << P.Product << " is not " << P.Expected;
  }

  // The copy the packer uses, and the dependency it writes.
  EXPECT_EQ (RegistryForm (FfsBuild::kQuorlaneFileGuid), RegistryForm (EXPECTED_QUORLANE_FILE_GUID));
}

TEST (Guids, ScriptFilesSayWhatTheHeadersSay)
{
  const auto Product  = ReadGuidFile ("product.sh");
  const auto Expected = ReadGuidFile ("expected.sh");
  for (const Promise &P : kPromises) {
    SCOPED_TRACE (P.Product);
    ASSERT_EQ (Product.count (P.Product), 1u);
    ASSERT_EQ (Expected.count (P.Expected), 1u);
    EXPECT_EQ (Product.at (P.Product), RegistryForm (P.Defined));
    EXPECT_EQ (Expected.at (P.Expected), RegistryForm (P.Wanted));
  }

  // The stand-in provider's file GUID: given to FfsBuild by the build, read
  // by the bench; the tests keep their own.
  ASSERT_EQ (Product.count ("TEST_HII_PROVIDER_FILE_GUID"), 1u);
  EXPECT_EQ (Product.at ("TEST_HII_PROVIDER_FILE_GUID"), RegistryForm (EXPECTED_TEST_HII_PROVIDER_FILE_GUID));
  ASSERT_EQ (Expected.count ("EXPECTED_TEST_HII_PROVIDER_FILE_GUID"), 1u);
  EXPECT_EQ (Expected.at ("EXPECTED_TEST_HII_PROVIDER_FILE_GUID"), RegistryForm (EXPECTED_TEST_HII_PROVIDER_FILE_GUID));
  // Nothing in the tests' file that the header does not define.
  EXPECT_EQ (Expected.size (), std::size (kPromises) + 1);
}

}  // namespace
