// The built firmware image: the PE32+ form the DXE dispatcher needs and the
// marks of a reproducible build.
#include <gtest/gtest.h>

#include <QuorlaneVersion.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t>
ReadFile (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return std::vector<uint8_t> (std::istreambuf_iterator<char> (In), {});
}

template <typename T>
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
  void SetUp () override
  {
    Image = ReadFile (QUORLANE_IMAGE);
    ASSERT_GT (Image.size (), 0x200u) << "build " << QUORLANE_IMAGE << " with make first";
    ASSERT_EQ (At<uint16_t> (Image, 0), 0x5A4D);  // "MZ"
    Pe = At<uint32_t> (Image, 0x3C);
    ASSERT_EQ (At<uint32_t> (Image, Pe), 0x00004550u);  // "PE\0\0"
    Optional = Pe + 24;
  }

  // Data directory N of the PE32+ optional header: RVA and size.
  std::pair<uint32_t, uint32_t> Directory (unsigned Index)
  {
    size_t Entry = Optional + 112 + size_t (8) * Index;
    return { At<uint32_t> (Image, Entry), At<uint32_t> (Image, Entry + 4) };
  }

  struct Section {
    uint32_t Rva, VirtualSize, RawSize, RawOffset, Characteristics;
  };

  std::vector<Section> Sections ()
  {
    std::vector<Section> List;
    size_t               Table = Optional + At<uint16_t> (Image, Pe + 20);
    for (unsigned Index = 0; Index < At<uint16_t> (Image, Pe + 6); Index++) {
      size_t Header = Table + size_t (40) * Index;
      List.push_back ({ At<uint32_t> (Image, Header + 12), At<uint32_t> (Image, Header + 8),
                        At<uint32_t> (Image, Header + 16), At<uint32_t> (Image, Header + 20),
                        At<uint32_t> (Image, Header + 36) });
    }

    return List;
  }

  std::vector<uint8_t> Image;
  size_t               Pe       = 0;
  size_t               Optional = 0;
};

constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnMemExecute      = 0x20000000;
constexpr uint32_t kScnMemWrite        = 0x80000000;

TEST_F (QuorlaneImage, IsAnX64BootServiceDriverWithoutImports)
{
  EXPECT_EQ (At<uint16_t> (Image, Pe + 4), 0x8664);      // Machine: x86-64
  EXPECT_TRUE (At<uint16_t> (Image, Pe + 22) & 0x0002);  // executable image
  EXPECT_EQ (At<uint16_t> (Image, Optional), 0x020B);    // PE32+
  EXPECT_EQ (At<uint16_t> (Image, Optional + 68), 11);   // EFI boot-service driver
  EXPECT_EQ (Directory (1), std::make_pair (0u, 0u));    // no import table
  EXPECT_EQ (Directory (12).second, 0u);                 // no import address table
}

// Where firmware tools (and a platform's inventory) read which build a flash
// holds: the optional header's image version, the project's major.minor.
TEST_F (QuorlaneImage, CarriesTheProjectVersionAsItsImageVersion)
{
  EXPECT_EQ (At<uint16_t> (Image, Optional + 44), QUORLANE_VERSION_MAJOR);
  EXPECT_EQ (At<uint16_t> (Image, Optional + 46), QUORLANE_VERSION_MINOR);
}

TEST_F (QuorlaneImage, EntryIsModuleEntryPoint)
{
  std::ifstream     Map (QUORLANE_MAP);
  std::stringstream Text;
  Text << Map.rdbuf ();
  std::smatch Match;
  std::string All = Text.str ();
  ASSERT_TRUE (std::regex_search (All, Match, std::regex (R"(\s0001:([0-9a-f]+)\s+_ModuleEntryPoint\s+([0-9a-f]+))")));
  uint64_t Address   = std::stoull (Match[2], nullptr, 16);
  uint64_t ImageBase = At<uint64_t> (Image, Optional + 24);
  EXPECT_EQ (At<uint32_t> (Image, Optional + 16), Address - ImageBase);
}

// DefaultErrorLevel and FallbackErrorLevelWord are patched in the finished
// image by platform build steps: each must keep its bytes in the file, in
// writable initialised data, hold its built value 0, and be read by the code
// (a RIP-relative operand in an executable section points into it) rather
// than folded into it by the optimiser, link-time optimisation included.
TEST_F (QuorlaneImage, BuildTimeLevelWordsArePatchableData)
{
  std::ifstream     Map (QUORLANE_MAP);
  std::stringstream Text;
  Text << Map.rdbuf ();
  const std::string All       = Text.str ();
  const uint64_t    ImageBase = At<uint64_t> (Image, Optional + 24);
  const auto        List      = Sections ();

  for (const auto &[Name, Size] : { std::pair<std::string, uint32_t> { "DefaultErrorLevel", 4 },
                                    std::pair<std::string, uint32_t> { "FallbackErrorLevelWord", 8 } })
  {
    SCOPED_TRACE (Name);
    std::smatch Match;
    ASSERT_TRUE (std::regex_search (All, Match, std::regex (R"(\s\d{4}:[0-9a-f]+\s+)" + Name + R"(\s+([0-9a-f]+))")))
      << "the linker kept no " << Name << ": nothing reads it, so no patch can reach the code";
    const uint32_t Rva = (uint32_t)(std::stoull (Match[1], nullptr, 16) - ImageBase);

    const Section *Home = nullptr;
    for (const Section &Candidate : List) {
      if ((Candidate.Rva <= Rva) && (Rva + Size <= Candidate.Rva + std::min (Candidate.VirtualSize, Candidate.RawSize)))
      {
        Home = &Candidate;
      }
    }

    ASSERT_NE (Home, nullptr) << "RVA 0x" << std::hex << Rva << " has no bytes in the file";
    EXPECT_EQ (Home->Characteristics & (kScnInitializedData | kScnMemWrite | kScnMemExecute),
               kScnInitializedData | kScnMemWrite);
    const size_t Offset = Home->RawOffset + (Rva - Home->Rva);
    for (uint32_t Byte = 0; Byte < Size; Byte++) {
      EXPECT_EQ (Image[Offset + Byte], 0) << "byte " << Byte << " as built";
    }

    unsigned References = 0;
    for (const Section &Code : List) {
      if ((Code.Characteristics & kScnMemExecute) == 0) {
        continue;
      }

      // disp32 at I, followed by no immediate, an imm8 or an imm32.
      for (uint32_t I = 0; I + 4 <= std::min (Code.VirtualSize, Code.RawSize); I++) {
        const int32_t Displacement = At<int32_t> (Image, Code.RawOffset + I);
        for (uint32_t Immediate : { 0u, 1u, 4u }) {
          const int64_t Target = (int64_t)Code.Rva + I + 4 + Immediate + Displacement;
          if ((Target >= Rva) && (Target < (int64_t)Rva + Size)) {
            References++;
          }
        }
      }
    }

    EXPECT_GT (References, 0u) << "no instruction reads " << Name << ": its built value was folded into the code";
  }
}

// The firmware may place the image anywhere: it needs base relocations.
TEST_F (QuorlaneImage, LoadsAtAnyAddress)
{
  EXPECT_GT (Directory (5).second, 0u);
  EXPECT_FALSE (At<uint16_t> (Image, Pe + 22) & 0x0001);       // relocations not stripped
  EXPECT_TRUE (At<uint16_t> (Image, Optional + 70) & 0x0040);  // dynamic base
}

TEST_F (QuorlaneImage, CarriesNoTimestampDebugDataOrBuildPaths)
{
  EXPECT_EQ (At<uint32_t> (Image, Pe + 8), 0u);        // TimeDateStamp
  EXPECT_EQ (Directory (6), std::make_pair (0u, 0u));  // no debug directory
  const std::string Bytes (Image.begin (), Image.end ());
  EXPECT_EQ (Bytes.find (QUORLANE_SOURCE_DIR), std::string::npos);
  // Assertion lines name files by repository-relative path.
  EXPECT_NE (Bytes.find ("Platform/Dxe/Quorlane/Quorlane.cpp"), std::string::npos);
}

}  // namespace
