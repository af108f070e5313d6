// What every host tool shares on its command line, checked on the programs
// themselves: -h/--help and --version on stdout with exit 0, the version
// that CMakeLists.txt's project() line states, bad usage as one line naming
// the tool with exit 2, and stdout that cannot be written as exit 1.
#include <gtest/gtest.h>

#include <QuorlaneVersion.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int         Status;
  std::string Out;
  std::string Err;
};

std::string
ReadText (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
}

class CommandLineTest : public testing::Test {
protected:
  void SetUp () override
  {
    char Template[] = "/tmp/CommandLineTest.XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Dir = Template;
  }

  void TearDown () override { std::filesystem::remove_all (Dir); }

  // Args as a shell reads them; Stdout the redirection target.
  Outcome Start (const std::string &Binary, const std::string &Args, const std::string &Stdout = "")
  {
    const std::string Out     = Stdout.empty () ? Dir + "/out" : Stdout;
    const std::string Command = Binary + " " + Args + " >" + Out + " 2>" + Dir + "/err";
    const int         Raw     = std::system (Command.c_str ());
    return { WIFEXITED (Raw) ? WEXITSTATUS (Raw) : -1, Stdout.empty () ? ReadText (Out) : "", ReadText (Dir + "/err") };
  }

  std::string Dir;
};

struct Tool {
  std::string              Name;
  std::string              Binary;
  std::vector<std::string> Options;   // every option the help must list, one line each
  std::string              Twice;     // arguments with an option given twice
  std::string              Repeated;  // that option
};

const Tool kTools[] = {
  { "FfsBuild",
    FFS_BUILD_BINARY,
    { "--image", "--ffs", "--fv", "--depex", "--driver", "--file-guid", "--ui-name", "--depends-on", "--version" },
    "--image a.efi --ffs a.ffs --ui-name A --ui-name B",
    "--ui-name" },
  { "FvInsert", FV_INSERT_BINARY, { "--in", "--out", "--version" }, "--in a.fd --out b.fd --out c.fd x.ffs", "--out" },
  { "Measure",
    MEASURE_BINARY,
    { "--pe", "--firmware", "--dxe-base", "--version" },
    "--pe a.efi --pe b.efi --dxe-base 1 --dxe-base 2",
    "--dxe-base" },
  { "QuorlaneSettings",
    QUORLANE_SETTINGS_BINARY,
    { "--level", "--baud", "--nvmem", "--nvram", "--repair-checksum", "--version" },
    "--nvmem /x --baud 9600 --baud 19200",
    "--baud" },
};

// The same tools as subcommands of the quorlane command, which must keep
// every convention above under their own names.
std::vector<Tool>
Forms ()
{
  struct {
    const char *Tool;
    const char *Word;
  } const kWords[] = {
    { "FfsBuild", "ffs" },    { "FvInsert", "insert" },           { "FvInsert", "replace" },
    { "Measure", "measure" }, { "QuorlaneSettings", "settings" },
  };
  std::vector<Tool> All (std::begin (kTools), std::end (kTools));
  for (const auto &Word : kWords) {
    for (const Tool &T : kTools) {
      if (T.Name == Word.Tool) {
        Tool Sub   = T;
        Sub.Name   = std::string ("quorlane ") + Word.Word;
        Sub.Binary = std::string (QUORLANE_BINARY) + " " + Word.Word;
        All.push_back (Sub);
      }
    }
  }

  return All;
}

// The one version: the project() line of the build description.
std::string
ProjectVersion ()
{
  const std::string Description = ReadText (QUORLANE_SOURCE_DIR "/CMakeLists.txt");
  std::smatch       Match;
  EXPECT_TRUE (
    std::regex_search (Description, Match, std::regex (R"(\nproject\(Quorlane VERSION ([0-9]+\.[0-9]+\.[0-9]+) )")));
  return Match.size () > 1 ? Match[1].str () : "";
}

TEST_F (CommandLineTest, HelpAndVersionOnStdoutWithExitZero)
{
  const std::string Version = ProjectVersion ();
  EXPECT_EQ (Version, QUORLANE_VERSION_STRING);
  for (const Tool &T : Forms ()) {
    SCOPED_TRACE (T.Name);
    Outcome R = Start (T.Binary, "--version");
    EXPECT_EQ (R.Status, 0);
    EXPECT_EQ (R.Out, T.Name + " " + Version + "\n");
    EXPECT_EQ (R.Err, "");

    for (const char *Flag : { "--help", "-h" }) {
      R = Start (T.Binary, Flag);
      EXPECT_EQ (R.Status, 0) << Flag;
      EXPECT_EQ (R.Err, "");
      // The usage first, then what the tool is, with its version.
      EXPECT_EQ (R.Out.rfind ("Usage: " + T.Name + " ", 0), 0u) << R.Out;
      EXPECT_NE (R.Out.find ("\n" + T.Name + " " + Version + ": "), std::string::npos) << R.Out;
      // Each option on a line of its own, with what it does beside it.
      for (const std::string &Option : T.Options) {
        const std::regex Line ("\n  " + Option + "( [^ ]+)? {2,}[a-z\"][^\n]+\n");
        EXPECT_TRUE (std::regex_search (R.Out, Line)) << Option << " in\n" << R.Out;
      }
    }
  }
}

TEST_F (CommandLineTest, BadUsageIsOneLineNamingTheToolWithExitTwo)
{
  for (const Tool &T : Forms ()) {
    SCOPED_TRACE (T.Name);
    const std::string Prefix = T.Name + ": ";
    struct {
      std::string Args;
      std::string Line;
    } const Cases[] = {
      { "--bogus", Prefix + "unknown option '--bogus'; usage: " + T.Name + " " },
      { T.Twice, Prefix + T.Repeated + " given twice\n" },
      { T.Options[0], Prefix + T.Options[0] + " needs a value\n" },
      { "--version extra", Prefix + "--version takes no other argument: 'extra'\n" },
      { T.Options[0] + " x --version", Prefix + "--version takes no other argument: '" + T.Options[0] + "'\n" },
    };
    for (const auto &Case : Cases) {
      Outcome R = Start (T.Binary, Case.Args);
      EXPECT_EQ (R.Status, 2) << Case.Args;
      EXPECT_EQ (R.Err.substr (0, Case.Line.size ()), Case.Line);
      EXPECT_EQ (R.Err.find ('\n'), R.Err.size () - 1) << R.Err;
      EXPECT_EQ (R.Out, "");
    }
  }
}

TEST_F (CommandLineTest, StdoutThatCannotBeWrittenIsExitOne)
{
  for (const Tool &T : Forms ()) {
    SCOPED_TRACE (T.Name);
    for (const char *Args : { "--version", "--help" }) {
      Outcome R = Start (T.Binary, Args, "/dev/full");
      EXPECT_EQ (R.Status, 1) << Args;
      EXPECT_EQ (R.Err, T.Name + ": cannot write standard output: No space left on device\n");
    }
  }
}

}  // namespace
