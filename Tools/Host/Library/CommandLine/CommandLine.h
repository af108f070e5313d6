// The command-line conventions every host tool shares (FfsBuild, FvInsert,
// Measure, QuorlaneSettings), over CLI11:
//   -h, --help    the usage and every option, one line each, on stdout, exit 0
//   --version     "<Tool> <version>" on stdout, exit 0; with any other
//                 argument, bad usage
//   exit status   0 done, 1 failed, 2 bad usage
//   errors        one line on stderr, "<Tool>: <what>"
//   an option given twice, an unknown option or a stray argument is bad usage
//   (but for the options a tool marks Repeatable, read back InOrder)
//   output that cannot be written to stdout is a failure, not a success
// A tool declares its options on App(), calls Parse(), then runs and ends
// through Finish(). The quorlane command runs the same tool functions as
// its subcommands (AsSubcommand), under the subcommand's name and usage.
#ifndef QUORLANE_COMMAND_LINE_H_
#define QUORLANE_COMMAND_LINE_H_

#include <CLI/CLI.hpp>

#include <set>
#include <string>
#include <vector>

namespace CommandLine {

inline constexpr int kExitOk      = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage   = 2;

// What parsing left: Run, or the exit status and what to print: the help or
// version text for stdout (kExitOk), or the one error line (kExitUsage).
struct Parsed {
  bool        Run    = false;
  int         Status = kExitOk;
  std::string Text;
};

// A bad-usage outcome with its line, for the checks a tool makes after
// parsing; WithSynopsis appends "; usage: <synopsis>" (for a line that does
// not say by itself what to give).
class Command;
struct Subcommand;
Parsed Usage (const Command &Cmd, const std::string &Line, bool WithSynopsis = false);

class Command {
public:
  // Usage: the synopsis without "usage: " (e.g. "FvInsert --in <image> ...").
  Command (const std::string &Tool, const std::string &Description, std::string Usage);
  Command (const Command &)            = delete;
  Command &operator= (const Command &) = delete;

  CLI::App &App () { return mApp; }

  const std::string &Tool () const { return mTool; }
  const std::string &UsageText () const { return mUsage; }

  // Lets Opt be given any number of times, one value each time, for inputs
  // that a tool takes in turn (Measure's --pe and --firmware). Call before
  // Parse; read the values through InOrder, not through a bound variable.
  CLI::Option *Repeatable (CLI::Option *Opt);

  // One value of a Repeatable option.
  struct Occurrence {
    const CLI::Option *Option;
    std::string        Value;
  };

  // After Parse: every value of the Repeatable options, in the order given
  // on the command line, across all of them.
  std::vector<Occurrence> InOrder () const;

  // Arguments without the program name.
  Parsed Parse (const std::vector<std::string> &Args);

private:
  // As the subcommand presents this tool: Args with its fixed arguments
  // and its operand's option; false with the refusal of a hidden option.
  bool   Present (std::vector<std::string> *Args, Parsed *Refusal);
  Parsed ParseGiven (const std::vector<std::string> &Args);

  std::string                   mTool;
  std::string                   mUsage;
  CLI::App                      mApp;
  std::set<const CLI::Option *> mRepeatable;
  const Subcommand             *mAs;
};

// "<Tool> <version>".
std::string VersionLine (const std::string &Tool);

// Writes Out to stdout and, if not empty, "<Tool>: <Error>" to stderr, and
// returns the exit status: Status, or kExitFailure if stdout could not take
// what was written (a full disk, a closed descriptor): output lost is no
// success. Done, if not empty, is what was done all the same, added to the
// line that says the output was lost.
int Finish (const std::string &Tool, int Status, const std::string &Out, const std::string &Error,
            const std::string &Done = {});

// Writes Out to stdout and flushes it; false, with Error set ("cannot write
// standard output: <reason>"), if stdout did not take all of it. For a tool
// that reports before it puts its output in place, so that a lost report
// leaves the output as it was.
bool WriteStandardOutput (const std::string &Out, std::string *Error);

// Finish for a parse that did not Run.
int Finish (const std::string &Tool, const Parsed &Outcome);

// How a subcommand of the quorlane command presents a tool whose command
// function it runs: the tool's own options, checks and messages, under the
// subcommand's name, synopsis and description. Fixed arguments go first
// (`quorlane replace` is FvInsert with --replace); with Operand set, the
// subcommand's one operand is that option's value (`quorlane list IMAGE` is
// FvInsert --list IMAGE). Hidden options are refused as unknown and left
// out of the help: the ones the subcommand gives itself.
struct Subcommand {
  std::string              Name;         // "quorlane list"
  std::string              Usage;        // the synopsis, without "usage: " (empty: the tool's, renamed)
  std::string              Description;  // what it does, for the help (empty: the tool's)
  std::vector<std::string> Fixed;
  std::string              Operand;
  std::vector<std::string> Hidden;
};

// While one lives, every Command is made as Sub presents it. One at a time.
class AsSubcommand {
public:
  explicit AsSubcommand (const Subcommand &Sub);
  ~AsSubcommand ();
  AsSubcommand (const AsSubcommand &)            = delete;
  AsSubcommand &operator= (const AsSubcommand &) = delete;
};

// The name a tool's messages start with: Tool, or the name of the
// subcommand that runs it.
std::string ProgramName (const std::string &Tool);

}  // namespace CommandLine

#endif  // QUORLANE_COMMAND_LINE_H_
