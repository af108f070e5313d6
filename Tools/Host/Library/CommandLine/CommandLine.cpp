#include "CommandLine.h"

#include <QuorlaneVersion.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace CommandLine {

namespace {

// CLI11's help with the tool's own usage line first, then what it does
// ("<Tool> <version>: ..."), as help2man and man(1) readers expect.
class ToolFormatter : public CLI::Formatter {
public:
  ToolFormatter (std::string Usage, std::string About) : mUsage (std::move (Usage)), mAbout (std::move (About)) {}

  std::string make_description (const CLI::App *) const override { return {}; }

  std::string make_usage (const CLI::App *, std::string) const override
  {
    return "Usage: " + mUsage + "\n" + mAbout + "\n";
  }

private:
  std::string mUsage;
  std::string mAbout;
};

// The subcommand that presents the Commands made now, if any (AsSubcommand).
const Subcommand *gActive = nullptr;

// The tool's synopsis under the subcommand's name, unless it has its own.
std::string
PresentedUsage (const std::string &Tool, std::string Usage)
{
  if (!gActive->Usage.empty ()) {
    return gActive->Usage;
  }

  for (size_t At = Usage.find (Tool); At != std::string::npos; At = Usage.find (Tool, At + gActive->Name.size ())) {
    Usage.replace (At, Tool.size (), gActive->Name);
  }

  return Usage;
}

bool
StartsOption (const std::string &Word)
{
  return Word.size () > 1 && Word[0] == '-';
}

bool
IsHelpOrVersion (const CLI::Option *Opt, const CLI::App &App)
{
  return Opt == App.get_help_ptr () || Opt->get_name () == "--version";
}

}  // namespace

Parsed
Usage (const Command &Cmd, const std::string &Line, bool WithSynopsis)
{
  return { false, kExitUsage, WithSynopsis ? Line + "; usage: " + Cmd.UsageText () : Line };
}

std::string
VersionLine (const std::string &Tool)
{
  return Tool + " " QUORLANE_VERSION_STRING;
}

AsSubcommand::AsSubcommand (const Subcommand &Sub)
{
  gActive = &Sub;
}

AsSubcommand::~AsSubcommand ()
{
  gActive = nullptr;
}

std::string
ProgramName (const std::string &Tool)
{
  return gActive != nullptr ? gActive->Name : Tool;
}

Command::Command (const std::string &Tool, const std::string &Description, std::string Usage)
    : mTool (gActive != nullptr ? gActive->Name : Tool),
      mUsage (gActive != nullptr ? PresentedUsage (Tool, std::move (Usage)) : std::move (Usage)),
      mApp (VersionLine (mTool) + ": " +
              (gActive != nullptr && !gActive->Description.empty () ? gActive->Description : Description),
            mTool),
      mAs (gActive)
{
  mApp.set_help_flag ("-h,--help", "print this help and exit");
  mApp.set_version_flag ("--version", VersionLine (mTool), "print \"" + VersionLine (mTool) + "\" and exit");
  // Unknown words are left over rather than thrown, so that the refusal
  // names them in this tool's words.
  mApp.allow_extras ();
  auto Format = std::make_shared<ToolFormatter> (mUsage, mApp.get_description ());
  Format->column_width (36);
  mApp.formatter (Format);
}

CLI::Option *
Command::Repeatable (CLI::Option *Opt)
{
  // One value per occurrence, so that parse_order() and results() pair up.
  Opt->expected (1)->allow_extra_args (false)->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
  mRepeatable.insert (Opt);
  return Opt;
}

std::vector<Command::Occurrence>
Command::InOrder () const
{
  // parse_order() has one entry per value taken, in command-line order: Parse
  // hands CLI11 the arguments last first, as it consumes them from the back.
  std::map<const CLI::Option *, size_t> Taken;
  std::vector<Occurrence>               Values;
  for (const CLI::Option *Opt : mApp.parse_order ()) {
    if (mRepeatable.count (Opt) != 0) {
      Values.push_back ({ Opt, Opt->results ().at (Taken[Opt]++) });
    }
  }

  return Values;
}

Parsed
Command::Parse (const std::vector<std::string> &Args)
{
  std::vector<std::string> Given = Args;
  if (mAs != nullptr) {
    Parsed Refusal;
    if (!Present (&Given, &Refusal)) {
      return Refusal;
    }
  }

  return ParseGiven (Given);
}

bool
Command::Present (std::vector<std::string> *Args, Parsed *Refusal)
{
  for (const std::string &Name : mAs->Hidden) {
    if (CLI::Option *Opt = mApp.get_option_no_throw (Name)) {
      Opt->group ("");
    }
  }

  // Every option word is looked at, before the operand and after it; the
  // operand is the first word that is neither an option nor its value.
  size_t Operand = Args->size ();
  for (size_t Index = 0; Index < Args->size (); Index++) {
    const std::string &Word = (*Args)[Index];
    if (Word == "--") {
      break;  // what follows is the tool's own positionals
    }

    if (!StartsOption (Word)) {
      Operand = std::min (Operand, Index);
      continue;
    }

    const std::string Name = Word.substr (0, Word.find ('='));
    for (const std::string &Hidden : mAs->Hidden) {
      if (Name == Hidden) {
        *Refusal = Usage (*this, "unknown option '" + Name + "'", true);
        return false;
      }
    }

    const CLI::Option *Opt = mApp.get_option_no_throw (Name);
    if (Word.find ('=') == std::string::npos && Opt != nullptr && !Opt->get_positional () &&
        Opt->get_expected_min () > 0)
    {
      Index++;
    }
  }

  if (!mAs->Operand.empty () && Operand < Args->size ()) {
    Args->insert (Args->begin () + (std::ptrdiff_t)Operand, mAs->Operand);
  }

  Args->insert (Args->begin (), mAs->Fixed.begin (), mAs->Fixed.end ());
  return true;
}

Parsed
Command::ParseGiven (const std::vector<std::string> &Args)
{
  // Repeats are counted here, not thrown by CLI11, for one message of ours.
  for (CLI::Option *Opt : mApp.get_options ()) {
    if (!Opt->get_positional () && !IsHelpOrVersion (Opt, mApp) && mRepeatable.count (Opt) == 0) {
      Opt->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    }
  }

  std::vector<std::string> Reversed (Args.rbegin (), Args.rend ());  // CLI11 takes them last first
  try {
    mApp.parse (Reversed);
  } catch (const CLI::CallForHelp &) {
    return { false, kExitOk, mApp.help () };
  } catch (const CLI::CallForVersion &) {
    // A word beside --version is a mistyped command: the version and exit 0
    // would tell a script that the command ran.
    // What a subcommand puts in itself (quorlane replace's --replace) is
    // not the user's.
    size_t Versions = 0;
    for (const std::string &Word : Args) {
      const bool Fixed =
        mAs != nullptr &&
        (std::find (mAs->Fixed.begin (), mAs->Fixed.end (), Word) != mAs->Fixed.end () || Word == mAs->Operand);
      if (Word == "--version") {
        Versions++;
      } else if (!Fixed) {
        return Usage (*this, "--version takes no other argument: '" + Word + "'");
      }
    }

    if (Versions != 1) {
      return Usage (*this, "--version given twice");
    }

    return { false, kExitOk, VersionLine (mTool) + "\n" };
  } catch (const CLI::ArgumentMismatch &Mismatch) {
    // CLI11: "<name>: 1 required <TYPE> missing" for an option at the end.
    const std::string What = Mismatch.what ();
    for (const CLI::Option *Opt : mApp.get_options ()) {
      const std::string Name = Opt->get_name ();
      if (What.rfind (Name + ":", 0) == 0 && What.find ("missing") != std::string::npos) {
        return Usage (*this, Name + " needs a value");
      }
    }

    return Usage (*this, What, true);
  } catch (const CLI::ParseError &Error) {
    return Usage (*this, Error.what (), true);
  }

  for (const CLI::Option *Opt : mApp.get_options ()) {
    if (!Opt->get_positional () && Opt->count () > 1 && mRepeatable.count (Opt) == 0) {
      return Usage (*this, Opt->get_name () + " given twice");
    }
  }

  const std::vector<std::string> Extra = mApp.remaining ();
  if (!Extra.empty ()) {
    const std::string &Word = Extra.front ();
    return Usage (*this, (StartsOption (Word) ? "unknown option '" : "unexpected argument '") + Word + "'", true);
  }

  if (mAs != nullptr && !mAs->Operand.empty ()) {
    const CLI::Option *Opt = mApp.get_option_no_throw (mAs->Operand);
    if (Opt != nullptr && Opt->count () == 0) {
      return Usage (*this, "give one " + Opt->get_type_name (), true);
    }
  }

  return { true, kExitOk, {} };
}

int
Finish (const std::string &Tool, int Status, const std::string &Out, const std::string &Error, const std::string &Done)
{
  // Nothing to write is nothing lost: a tool that wrote its report itself
  // (WriteStandardOutput) has said so already.
  errno          = 0;
  bool Written   = Out.empty () || std::fwrite (Out.data (), 1, Out.size (), stdout) == Out.size ();
  Written        = Out.empty () || (std::fflush (stdout) == 0 && Written && !std::ferror (stdout));
  const int Code = errno;
  if (!Error.empty ()) {
    std::fprintf (stderr, "%s: %s\n", Tool.c_str (), Error.c_str ());
  }

  if (!Written) {
    std::fprintf (stderr, "%s: cannot write standard output: %s%s%s\n", Tool.c_str (),
                  Code != 0 ? std::strerror (Code) : "write error", Done.empty () ? "" : "; ", Done.c_str ());
    return Status == kExitOk ? kExitFailure : Status;
  }

  return Status;
}

bool
WriteStandardOutput (const std::string &Out, std::string *Error)
{
  errno        = 0;
  bool Written = std::fwrite (Out.data (), 1, Out.size (), stdout) == Out.size ();
  Written      = std::fflush (stdout) == 0 && Written && !std::ferror (stdout);
  if (!Written) {
    *Error = std::string ("cannot write standard output: ") + (errno != 0 ? std::strerror (errno) : "write error");
  }

  return Written;
}

int
Finish (const std::string &Tool, const Parsed &Outcome)
{
  return Outcome.Status == kExitOk ? Finish (Tool, Outcome.Status, Outcome.Text, {})
                                   : Finish (Tool, Outcome.Status, {}, Outcome.Text);
}

}  // namespace CommandLine
