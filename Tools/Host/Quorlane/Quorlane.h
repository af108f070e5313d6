// The quorlane command: one program for the host tools, one subcommand
// each (`quorlane insert`, `quorlane measure`, ...), as Debian's tools of
// its kind are (bootctl, fwupdtool, tpm2). Each subcommand runs its tool's
// own command function under CommandLine::AsSubcommand, so the tool's
// options, checks, messages and exit statuses are the subcommand's:
//
//   quorlane <subcommand> [<option>...]   the subcommand
//   quorlane help [<subcommand>]          the subcommands, or one's help
//   quorlane -h | --help | --version
//
// The subcommands are declared beside their tools (quorlane_subcommand() in
// each tool's CMakeLists.txt); the build generates their table.
#ifndef QUORLANE_COMMAND_H_
#define QUORLANE_COMMAND_H_

#include <CommandLine.h>

#include <string>
#include <vector>

namespace Quorlane {

// A tool's command function: arguments without the program name; Output
// for stdout, Error the one line for stderr without the program's name;
// returns the exit status (CommandLine.h).
using RunFunction = int (*) (const std::vector<std::string> &Args, std::string *Output, std::string *Error);

struct Entry {
  const char             *Word;     // "insert"
  const char             *Summary;  // its line in `quorlane help` and its man page's NAME
  unsigned                Section;  // of its man page: 1, or 8 for what needs root
  RunFunction             Run;
  CommandLine::Subcommand View;
};

// Every subcommand, in the order the build declares them.
const std::vector<Entry> &Subcommands ();

// Runs `quorlane <Args>`. Program gets the name the error line starts
// with: "quorlane", or "quorlane <subcommand>" once one runs.
int Run (const std::vector<std::string> &Args, std::string *Program, std::string *Output, std::string *Error);

}  // namespace Quorlane

#endif  // QUORLANE_COMMAND_H_
