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
// through Finish().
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
Parsed Usage (const Command &Cmd, const std::string &Line, bool WithSynopsis = false);

class Command {
public:
  // Usage: the synopsis without "usage: " (e.g. "FvInsert --in <image> ...").
  Command (std::string Tool, const std::string &Description, std::string Usage);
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
  std::string                   mTool;
  std::string                   mUsage;
  CLI::App                      mApp;
  std::set<const CLI::Option *> mRepeatable;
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

}  // namespace CommandLine

#endif  // QUORLANE_COMMAND_LINE_H_
