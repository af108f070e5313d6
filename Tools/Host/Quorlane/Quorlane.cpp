/*
 * Picks a subcommand by the first argument and runs its tool's function, or answers help, version
 * and usage errors itself. Run and the help text both read the table from Subcommands (), so a new
 * entry shows up in each. Before a tool runs, Program gets the entry's name, which the error line
 * will start with.
 */
#include "Quorlane.h"

#include <algorithm>

namespace Quorlane {

namespace {

constexpr const char *kUsage = "quorlane <subcommand> [<option>...]";

std::string
HelpText ()
{
  // No fixed word in the list is longer than these 9 characters. Row subtracts a word's size from
  // Width + 2, and as the sizes are unsigned, a longer word would wrap to a huge count of blanks.
  size_t Width = 9;  // "-h,--help"
  for (const Entry &Sub : Subcommands ()) {
    Width = std::max (Width, std::string (Sub.Word).size ());
  }

  const auto Row = [Width] (const std::string &Word, const std::string &What) {
    return "  " + Word + std::string (Width + 2 - Word.size (), ' ') + What + "\n";
  };
  std::string Text = std::string ("Usage: ") + kUsage + "\n" + CommandLine::VersionLine ("quorlane") +
                     ": Quorlane's host tools: put the driver into a platform's firmware image, list and"
                     " measure images, set the next boot's debug level\n\nSubcommands:\n";
  for (const Entry &Sub : Subcommands ()) {
    Text += Row (Sub.Word, Sub.Summary);
  }

  Text += Row ("help", "the subcommands, or with a subcommand its options (as <subcommand> --help)");
  Text += "\nOptions:\n";
  Text += Row ("-h,--help", "print this help and exit");
  Text += Row ("--version", "print \"" + CommandLine::VersionLine ("quorlane") + "\" and exit");
  Text += "\nEach subcommand takes its own options: quorlane help <subcommand>. Exit status: 0 done, 1 failed, 2 bad"
          " usage, as each subcommand's help says.\n";
  return Text;
}

const Entry *
Find (const std::string &Word)
{
  for (const Entry &Sub : Subcommands ()) {
    if (Word == Sub.Word) {
      return &Sub;
    }
  }

  return nullptr;
}

int
Refuse (const std::string &Line, std::string *Error)
{
  *Error = Line + "; usage: " + kUsage + " (quorlane help lists the subcommands)";
  return CommandLine::kExitUsage;
}

}  // namespace

int
Run (const std::vector<std::string> &Args, std::string *Program, std::string *Output, std::string *Error)
{
  *Program = "quorlane";
  if (Args.empty ()) {
    return Refuse ("give a subcommand", Error);
  }

  const std::string             &Word = Args.front ();
  const std::vector<std::string> Rest (Args.begin () + 1, Args.end ());
  if (Word == "-h" || Word == "--help" || Word == "--version" || Word == "help") {
    // "help insert" becomes insert's own --help, while "help help" falls through to the general
    // text.
    if (Word == "help" && Rest.size () == 1 && Rest.front () != "help") {
      const Entry *Sub = Find (Rest.front ());
      if (Sub == nullptr) {
        return Refuse ("no subcommand '" + Rest.front () + "'", Error);
      }

      *Program = Sub->View.Name;
      CommandLine::AsSubcommand As (Sub->View);
      return Sub->Run ({ "--help" }, Output, Error);
    }

    if (Rest.size () > (Word == "help" ? 1u : 0u)) {
      return Refuse ("unexpected argument '" + Rest.back () + "' after " + Word, Error);
    }

    *Output = Word == "--version" ? CommandLine::VersionLine ("quorlane") + "\n" : HelpText ();
    return CommandLine::kExitOk;
  }

  const Entry *Sub = Find (Word);
  if (Sub == nullptr) {
    // A lone "-" is too short to be called an option and is reported as a subcommand.
    return Refuse ((Word.size () > 1 && Word[0] == '-' ? "unknown option '" : "no subcommand '") + Word + "'", Error);
  }

  *Program = Sub->View.Name;
  // As needs a name: an unnamed temporary would be destroyed at the end of this line, before the
  // tool runs.
  CommandLine::AsSubcommand As (Sub->View);
  return Sub->Run (Rest, Output, Error);
}

}  // namespace Quorlane
