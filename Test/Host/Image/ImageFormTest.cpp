// The built firmware image: the PE32+ form the DXE dispatcher needs and the
// marks of a reproducible build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t>
ReadFile (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return std::vector<uint8_t> (std::istreambuf_iterator<char> (In), {});
}

template<typename T>
T
At (const std::vector<uint8_t> &Bytes, size_t Offset)
{
  T Value {};
  if (Offset + sizeof (T) <= Bytes.size ()) {
    std::memcpy (&Value, Bytes.data () + Offset, sizeof (T));
  } else {
    ADD_FAILURE () << "read past the end of the image at " << Offset;
  }

  return Value;
}

class QuorlaneImage : public testing::Test {
protected:
  void
  SetUp () override
  {
    Image = ReadFile (QUORLANE_IMAGE);
    ASSERT_GT (Image.size (), 0x200u) << "build " << QUORLANE_IMAGE << " with make first";
    ASSERT_EQ (At<uint16_t>(Image, 0), 0x5A4D);  // "MZ"
    Pe = At<uint32_t>(Image, 0x3C);
    ASSERT_EQ (At<uint32_t>(Image, Pe), 0x00004550u);  // "PE\0\0"
    Optional = Pe + 24;
  }

  // Data directory N of the PE32+ optional header: RVA and size.
  std::pair<uint32_t, uint32_t>
  Directory (unsigned Index)
  {
    size_t Entry = Optional + 112 + 8 * Index;
    return { At<uint32_t>(Image, Entry), At<uint32_t>(Image, Entry + 4) };
  }

  std::vector<uint8_t> Image;
  size_t               Pe       = 0;
  size_t               Optional = 0;
};

TEST_F (QuorlaneImage, IsAnX64BootServiceDriverWithoutImports)
{
  EXPECT_EQ (At<uint16_t>(Image, Pe + 4), 0x8664);       // Machine: x86-64
  EXPECT_TRUE (At<uint16_t>(Image, Pe + 22) & 0x0002);   // executable image
  EXPECT_EQ (At<uint16_t>(Image, Optional), 0x020B);     // PE32+
  EXPECT_EQ (At<uint16_t>(Image, Optional + 68), 11);    // EFI boot-service driver
  EXPECT_EQ (Directory (1), std::make_pair (0u, 0u));    // no import table
  EXPECT_EQ (Directory (12).second, 0u);                 // no import address table
}

TEST_F (QuorlaneImage, EntryIsModuleEntryPoint)
{
  std::ifstream      Map (QUORLANE_MAP);
  std::stringstream  Text;
  Text << Map.rdbuf ();
  std::smatch  Match;
  std::string  All = Text.str ();
  ASSERT_TRUE (std::regex_search (All, Match, std::regex (R"(\s0001:([0-9a-f]+)\s+_ModuleEntryPoint\s+([0-9a-f]+))")));
  uint64_t  Address   = std::stoull (Match[2], nullptr, 16);
  uint64_t  ImageBase = At<uint64_t>(Image, Optional + 24);
  EXPECT_EQ (At<uint32_t>(Image, Optional + 16), Address - ImageBase);
}

// The firmware may place the image anywhere: it needs base relocations.
TEST_F (QuorlaneImage, LoadsAtAnyAddress)
{
  EXPECT_GT (Directory (5).second, 0u);
  EXPECT_FALSE (At<uint16_t>(Image, Pe + 22) & 0x0001);   // relocations not stripped
  EXPECT_TRUE (At<uint16_t>(Image, Optional + 70) & 0x0040); // dynamic base
}

TEST_F (QuorlaneImage, CarriesNoTimestampDebugDataOrBuildPaths)
{
  EXPECT_EQ (At<uint32_t>(Image, Pe + 8), 0u);      // TimeDateStamp
  EXPECT_EQ (Directory (6), std::make_pair (0u, 0u)); // no debug directory
  const std::string  Bytes (Image.begin (), Image.end ());
  EXPECT_EQ (Bytes.find (QUORLANE_SOURCE_DIR), std::string::npos);
  // Assertion lines name files by repository-relative path.
  EXPECT_NE (Bytes.find ("Platform/Dxe/Quorlane/Quorlane.cpp"), std::string::npos);
}

}  // namespace
