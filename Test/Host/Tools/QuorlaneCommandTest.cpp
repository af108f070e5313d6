// The quorlane command: a subcommand runs a tool's own command function, so
// what it presents (fixed arguments, an operand that is an option's value,
// options it gives itself and refuses) is checked on a small command with
// the shape FvInsert has (--list <image>, a --replace flag, a value option,
// positional files); then the dispatcher over the real subcommands.
#include <gtest/gtest.h>

#include <Quorlane.h>
#include <QuorlaneVersion.h>

#include <string>
#include <vector>

namespace {

// Seen is where a parse by RunTool leaves its results, so a test can tell which option or
// positional took each word. The subcommand is not passed to RunTool: a live
// CommandLine::AsSubcommand changes how the same tool parses, refuses and describes itself, and
// its end restores the tool. The later tests go through Quorlane::Run instead, where the
// subcommand comes from the arguments.
struct Seen {
  std::string              List, Volume;
  bool                     Replace = false, Json = false;
  std::vector<std::string> Files;
};

// A tool of the test's own: its options, parsed; Text the help or refusal.
CommandLine::Parsed
RunTool (const std::vector<std::string> &Args, Seen *Got)
{
  // The usage names Tool twice, once per form, so the renaming test can check that both are
  // replaced.
  CommandLine::Command Cmd ("Tool", "does a thing", "Tool --list <image> | Tool [--replace] <file>...");
  CLI::App            &App = Cmd.App ();
  // The parser keeps references to Got's fields and fills them in Parse, so Got must outlive the
  // call. A field whose option is not given keeps its old value, which is why tests that look at
  // defaults pass a fresh Seen.
  App.add_option ("--list", Got->List, "list the image")->type_name ("<image>");
  App.add_option ("--volume", Got->Volume, "which volume")->type_name ("<n>");
  App.add_flag ("--replace", Got->Replace, "replace");
  App.add_flag ("--json", Got->Json, "as JSON");
  // A name without dashes makes this a positional, and the vector lets it take several words.
  App.add_option ("files", Got->Files, "the files")->type_name ("<file>");
  return Cmd.Parse (Args);
}

// The operand option --list receives the bare word, so { "a.fd" } parses as if --list a.fd had
// been given. Hiding "files" as well leaves the tool no positional of its own for that word to
// land in.
const CommandLine::Subcommand kList { "quorlane list", "quorlane list <image>",           "lists an image", {},
                                      "--list",        { "--list", "--replace", "files" } };
// The empty usage and summary make help fall back on the tool's own texts, and the empty operand
// option leaves bare words to "files".
const CommandLine::Subcommand kReplace { "quorlane replace", "", "", { "--replace" }, "", { "--list", "--replace" } };

TEST (QuorlaneSubcommand, OperandBecomesTheOptionsValueWhereverItStands)
{
  struct {
    std::vector<std::string> Args;
    std::string              Volume;
    bool                     Json;
  } const Cases[] = {
    { { "a.fd" }, "", false },
    { { "--json", "a.fd" }, "", true },
    { { "a.fd", "--json" }, "", true },
    { { "--volume", "2", "a.fd" }, "2", false },  // an option's value is no operand
    { { "--volume=2", "a.fd", "--json" }, "2", true },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::PrintToString (Case.Args));
    Seen                      Got;
    // As must exist before RunTool is called and stay alive through it; each case makes its own,
    // so nothing carries over to the next.
    CommandLine::AsSubcommand As (kList);
    const CommandLine::Parsed R = RunTool (Case.Args, &Got);
    EXPECT_TRUE (R.Run) << R.Text;
    EXPECT_EQ (Got.List, "a.fd");
    EXPECT_EQ (Got.Volume, Case.Volume);
    EXPECT_EQ (Got.Json, Case.Json);
    // An operand that had been taken as a positional would show up here.
    EXPECT_TRUE (Got.Files.empty ());
  }
}

TEST (QuorlaneSubcommand, RefusesWhatItGivesItselfAndAMissingOperand)
{
  struct {
    std::vector<std::string> Args;
    std::string              Line;
  } const Cases[] = {
    { {}, "give one <image>; usage: quorlane list <image>" },
    { { "--json" }, "give one <image>; usage: quorlane list <image>" },
    { { "--list", "a.fd" }, "unknown option '--list'; usage: quorlane list <image>" },
    { { "--replace=1", "a.fd" }, "unknown option '--replace'; usage: quorlane list <image>" },
    { { "a.fd", "--replace" }, "unknown option '--replace'; usage: quorlane list <image>" },  // after the operand too
    { { "--bogus", "a.fd" }, "unknown option '--bogus'; usage: quorlane list <image>" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::PrintToString (Case.Args));
    Seen                      Got;
    CommandLine::AsSubcommand As (kList);
    const CommandLine::Parsed R = RunTool (Case.Args, &Got);
    EXPECT_FALSE (R.Run);
    EXPECT_EQ (R.Status, CommandLine::kExitUsage);
    // The whole line is compared, so --replace=1 must be reported by its name alone, without the
    // value.
    EXPECT_EQ (R.Text, Case.Line);
  }
}

TEST (QuorlaneSubcommand, FixedArgumentsGoFirstAndTheToolsUsageIsRenamed)
{
  Seen Got;
  {
    // The inner block ends As's life before the checks below it that the tool has its own name and
    // options back.
    CommandLine::AsSubcommand As (kReplace);
    EXPECT_EQ (CommandLine::ProgramName ("Tool"), "quorlane replace");
    EXPECT_TRUE (RunTool ({ "x.ffs", "y.ffs" }, &Got).Run);
    EXPECT_TRUE (Got.Replace);
    EXPECT_EQ (Got.Files, (std::vector<std::string> { "x.ffs", "y.ffs" }));

    const std::string Help = RunTool ({ "--help" }, &Got).Text;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // help begins with this text.
    EXPECT_EQ (Help.rfind ("Usage: quorlane replace --list <image> | quorlane replace [--replace] <file>...\n"
                           "quorlane replace " QUORLANE_VERSION_STRING ": does a thing\n",
                           0),
               0u)
      << Help;
    // The two leading spaces pick out the option listing: the usage line still contains "--list",
    // but after a single space.
    EXPECT_EQ (Help.find ("  --list"), std::string::npos) << Help;
    EXPECT_EQ (Help.find ("  --replace"), std::string::npos) << Help;
    EXPECT_NE (Help.find ("  --json"), std::string::npos) << Help;  // the tool's other options show through
  }

  // Once the subcommand is done, the tool is itself again.
  EXPECT_EQ (CommandLine::ProgramName ("Tool"), "Tool");
  // A new Seen is needed because Got.Replace is already true from the run above, which would hide
  // whether the fixed --replace had leaked.
  Seen Plain;
  EXPECT_TRUE (RunTool ({ "--list", "a.fd" }, &Plain).Run);
  EXPECT_EQ (Plain.List, "a.fd");
  EXPECT_FALSE (Plain.Replace);
}

struct Outcome {
  int         Status;
  std::string Program, Out, Err;
};

Outcome
Quorlane (const std::vector<std::string> &Args)
{
  Outcome R;
  // Each call fills a new Outcome, so an empty Out or Err means this run wrote nothing there.
  R.Status = Quorlane::Run (Args, &R.Program, &R.Out, &R.Err);
  return R;
}

TEST (QuorlaneCommand, HelpNamesEverySubcommandAndHelpOfOneIsItsOwn)
{
  const Outcome Help = Quorlane ({ "help" });
  EXPECT_EQ (Help.Status, 0);
  EXPECT_EQ (Help.Out, Quorlane ({ "--help" }).Out);
  EXPECT_EQ (Help.Out.rfind ("Usage: quorlane <subcommand> [<option>...]\n", 0), 0u) << Help.Out;
  for (const char *Word : { "ffs", "list", "insert", "replace", "measure", "settings" }) {
    SCOPED_TRACE (Word);
    // The line break, indent and trailing space tie the match to an entry of the list, so "list"
    // inside a summary or a longer word does not count.
    EXPECT_NE (Help.Out.find (std::string ("\n  ") + Word + " "), std::string::npos) << Help.Out;

    const Outcome One = Quorlane ({ "help", Word });
    EXPECT_EQ (One.Status, 0);
    EXPECT_EQ (One.Program, std::string ("quorlane ") + Word);
    EXPECT_EQ (One.Out, Quorlane ({ Word, "--help" }).Out);
    EXPECT_EQ (One.Out.rfind (std::string ("Usage: quorlane ") + Word + " ", 0), 0u) << One.Out;
  }

  EXPECT_EQ (Quorlane ({ "--version" }).Out, "quorlane " QUORLANE_VERSION_STRING "\n");
}

TEST (QuorlaneCommand, BadUsageIsOneLineAndStatusTwo)
{
  struct {
    std::vector<std::string> Args;
    std::string              Program, Start;
  } const Cases[] = {
    { {}, "quorlane", "give a subcommand; usage: quorlane <subcommand>" },
    { { "bogus" }, "quorlane", "no subcommand 'bogus'; usage: quorlane <subcommand>" },
    { { "--bogus" }, "quorlane", "unknown option '--bogus'; usage: quorlane <subcommand>" },
    { { "help", "bogus" }, "quorlane", "no subcommand 'bogus'" },
    { { "help", "list", "insert" }, "quorlane", "unexpected argument 'insert' after help" },
    { { "--version", "x" }, "quorlane", "unexpected argument 'x' after --version" },
    { { "list" }, "quorlane list", "give one <firmware.fd>; usage: quorlane list <firmware.fd>" },
    { { "insert", "--replace" }, "quorlane insert", "unknown option '--replace'" },
    { { "insert", "--in", "a.fd", "--out", "b.fd", "x.ffs", "--replace" },
      "quorlane insert",
      "unknown option '--replace'" },
    { { "replace", "--list", "a.fd" }, "quorlane replace", "unknown option '--list'" },
  };
  for (const auto &Case : Cases) {
    const Outcome R = Quorlane (Case.Args);
    EXPECT_EQ (R.Status, CommandLine::kExitUsage) << R.Err;
    // Program shows who refused: plain "quorlane" for the dispatcher's own errors, "quorlane list"
    // and the like once a subcommand was chosen.
    EXPECT_EQ (R.Program, Case.Program);
    EXPECT_EQ (R.Err.rfind (Case.Start, 0), 0u) << R.Err;
    EXPECT_EQ (R.Err.find ('\n'), std::string::npos) << R.Err;
    EXPECT_EQ (R.Out, "");
  }
}

TEST (QuorlaneCommand, ListReadsItsOperandAsTheImage)
{
  // The image is read (and found missing), so the operand reached --list.
  const Outcome R = Quorlane ({ "list", "/nonexistent/board.fd" });
  // A failure status, not the usage one, shows that parsing accepted the operand and the error
  // came later.
  EXPECT_EQ (R.Status, CommandLine::kExitFailure);
  EXPECT_NE (R.Err.find ("/nonexistent/board.fd"), std::string::npos) << R.Err;
}

}  // namespace
