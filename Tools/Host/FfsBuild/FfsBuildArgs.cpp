/*
 * Turns the command line into a checked description of the job, then carries it out.
 * ParseFfsBuildArgs starts from the default driver's settings, replaces those given explicitly,
 * and refuses values or path combinations that make no sense before a file is opened for packing.
 * RunFfsBuild takes that result, checks that the input really is a DXE driver image, builds the
 * firmware file and the optional volume in memory, and only then prepares and commits the outputs.
 * It relies on the parser's checks, so the two must run in that order.
 */
#include "FfsBuildArgs.h"

#include <algorithm>
#include <utility>

namespace FfsBuild {

namespace {

using FirmwareImage::DependencyKind;
using FirmwareImage::DriverFile;
using FirmwareImage::ParseGuid;

constexpr const char *kUsage =
  "FfsBuild --image <driver.efi> --ffs <out.ffs> [--fv <out.fv>] [--depex <out.depex>] "
  "[--driver quorlane] [--file-guid <GUID>] [--ui-name <name>] [--depends-on <GUID>|TRUE|none] "
  "[--file-version <text>] [--build-number <0..65535>]";

// Also used for the version text. Name is set only if every character passes.
bool
ParseUiName (const std::string &Text, std::u16string *Name)
{
  if (Text.empty ()) {
    return false;
  }

  std::u16string Wide;
  for (char Char : Text) {
    // Bytes above 0x7E are refused whether char is signed or not: signed, they are negative and
    // fail the first test; unsigned, they fail the second.
    if (Char < 0x20 || Char > 0x7E) {
      return false;
    }

    Wide.push_back ((char16_t)Char);
  }

  *Name = std::move (Wide);
  return true;
}

// A build number in decimal, as a version section holds it.
bool
ParseBuildNumber (const std::string &Text, UINT16 *Number)
{
  // Five digits keep Value at 99999 or less, so the sum below cannot overflow. Leading zeros
  // count: "00007" is 7, but "000007" is refused.
  if (Text.empty () || Text.size () > 5) {
    return false;
  }

  UINT32 Value = 0;
  for (char Char : Text) {
    if (Char < '0' || Char > '9') {
      return false;
    }

    Value = Value * 10 + (UINT32)(Char - '0');
  }

  // Five digits can still exceed 16 bits: 65535 passes, 65536 does not.
  if (Value > MAX_UINT16) {
    return false;
  }

  *Number = (UINT16)Value;
  return true;
}

// The two keywords are matched exactly, case included; any other text must be a GUID. Driver is
// left unchanged when the text is refused.
bool
ParseDependency (const std::string &Text, DriverFile *Driver)
{
  if (Text == "TRUE") {
    Driver->Dependency = DependencyKind::True;
    return true;
  }

  if (Text == "none") {
    Driver->Dependency = DependencyKind::None;
    return true;
  }

  EFI_GUID Protocol;
  if (!ParseGuid (Text, &Protocol)) {
    return false;
  }

  Driver->Dependency = DependencyKind::Protocol;
  Driver->Protocol   = Protocol;
  return true;
}

}  // namespace

// Fills Parsed only when every check has passed. Otherwise the returned outcome carries the reason
// and Parsed keeps its old value.
CommandLine::Parsed
ParseFfsBuildArgs (const std::vector<std::string> &Args, FfsBuildArgs *Parsed)
{
  CommandLine::Command Cmd ("FfsBuild", "packs a DXE driver image into a PI firmware file", kUsage);
  CLI::App            &App = Cmd.App ();
  // Begins with the default driver's description, so an option that is not given leaves that
  // driver's setting in place.
  FfsBuildArgs         Result { {}, {}, {}, {}, QuorlaneDriverFile () };
  std::string          Driver;
  // These are collected as text and converted after parsing, so that each bad value gets its own
  // message. The options refer to these variables, which must therefore outlive the Parse call.
  std::string          FileGuid, UiName, DependsOn, FileVersion, BuildNumber;
  App.add_option ("--image", Result.ImagePath, "the driver's PE32+ image to pack")->type_name ("<driver.efi>");
  App.add_option ("--ffs", Result.FfsPath, "the firmware file to write")->type_name ("<out.ffs>");
  App.add_option ("--fv", Result.FvPath, "also a one-file firmware volume holding it")->type_name ("<out.fv>");
  App.add_option ("--depex", Result.DepexPath, "also the raw dependency expression")->type_name ("<out.depex>");
  App.add_option ("--driver", Driver, "the driver described: quorlane (the default)")->type_name ("quorlane");
  const CLI::Option *GuidGiven =
    App.add_option ("--file-guid", FileGuid, "the file's GUID, in place of the driver's")->type_name ("<GUID>");
  const CLI::Option *NameGiven =
    App.add_option ("--ui-name", UiName, "its user-interface name (printable ASCII)")->type_name ("<name>");
  const CLI::Option *DependencyGiven =
    App.add_option ("--depends-on", DependsOn, "its dependency: a protocol GUID, TRUE, or none")
      ->type_name ("<GUID>|TRUE|none");
  const CLI::Option *VersionGiven =
    App.add_option ("--file-version", FileVersion, "a version section beside the name (printable ASCII)")
      ->type_name ("<text>");
  const CLI::Option *BuildGiven =
    App.add_option ("--build-number", BuildNumber, "the version section's build number (decimal, default 0)")
      ->type_name ("<0..65535>");
  App.footer ("Exit status: 0 written, 1 failed (nothing written), 2 bad usage.");
  CommandLine::Parsed Outcome = Cmd.Parse (Args);
  if (!Outcome.Run) {
    return Outcome;
  }

  // The default description is already loaded, so the name only needs checking, not acting on.
  if (!Driver.empty () && Driver != "quorlane") {
    return CommandLine::Usage (Cmd, "--driver " + Driver + ": not a driver this tree knows (quorlane)");
  }

  // The explicit settings win over the driver's, wherever they stand.
  if (GuidGiven->count () != 0 && !ParseGuid (FileGuid, &Result.Driver.Name)) {
    return CommandLine::Usage (Cmd, "--file-guid " + FileGuid + ": not a GUID (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)");
  }

  if (NameGiven->count () != 0 && !ParseUiName (UiName, &Result.Driver.UiName)) {
    return CommandLine::Usage (Cmd, "--ui-name '" + UiName + "': the name must be printable ASCII, not empty");
  }

  if (DependencyGiven->count () != 0 && !ParseDependency (DependsOn, &Result.Driver)) {
    return CommandLine::Usage (Cmd, "--depends-on " + DependsOn +
                                      ": not a GUID (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX), TRUE or none");
  }

  if (VersionGiven->count () != 0 && !ParseUiName (FileVersion, &Result.Driver.Version)) {
    return CommandLine::Usage (Cmd,
                               "--file-version '" + FileVersion + "': the version must be printable ASCII, not empty");
  }

  if (BuildGiven->count () != 0 && !ParseBuildNumber (BuildNumber, &Result.Driver.BuildNumber)) {
    return CommandLine::Usage (Cmd, "--build-number " + BuildNumber + ": not a decimal number from 0 to 65535");
  }

  // The number is stored in the version section, which only --file-version asks for.
  if (BuildGiven->count () != 0 && VersionGiven->count () == 0) {
    return CommandLine::Usage (Cmd, "--build-number " + BuildNumber + ": a build number goes with a --file-version");
  }

  if (Result.ImagePath.empty () || Result.FfsPath.empty ()) {
    return CommandLine::Usage (Cmd, "give --image and --ffs", true);
  }

  // Tested after --depends-on has been applied, so it sees the dependency that will really be
  // packed. RunFfsBuild can then write the expression without checking again.
  if (!Result.DepexPath.empty () && Result.Driver.Dependency == DependencyKind::None) {
    return CommandLine::Usage (Cmd, "--depex " + Result.DepexPath + ": the driver has no dependency to write");
  }

  // Each output is a file of its own, and none of them is the image read.
  const std::pair<const char *, const std::string *> Outputs[] = {
    { "--ffs", &Result.FfsPath },
    { "--fv", &Result.FvPath },
    { "--depex", &Result.DepexPath },
  };
  // Compares each requested output with the image and with the outputs after it, so each pair is
  // tested once. An empty path means the option was not used.
  for (size_t First = 0; First < std::size (Outputs); First++) {
    if (Outputs[First].second->empty ()) {
      continue;
    }

    if (FirmwareImage::SameFile (*Outputs[First].second, Result.ImagePath)) {
      return CommandLine::Usage (Cmd, std::string (Outputs[First].first) + " " + *Outputs[First].second +
                                        " is the input image (--image " + Result.ImagePath + "): write elsewhere");
    }

    for (size_t Second = First + 1; Second < std::size (Outputs); Second++) {
      if (!Outputs[Second].second->empty () &&
          FirmwareImage::SameFile (*Outputs[First].second, *Outputs[Second].second))
      {
        return CommandLine::Usage (Cmd, std::string (Outputs[First].first) + " and " + Outputs[Second].first +
                                          " name the same file, " + *Outputs[Second].second);
      }
    }
  }

  *Parsed = std::move (Result);
  return Outcome;
}

namespace {

// What a file that is no DXE driver's PE32+ image is, in the words a user
// recognises, or empty for a boot-service or runtime driver.
std::string
WhyNotADriver (const FirmwareImage::Bytes &Image)
{
  // Tested before the PE headers so that a Linux binary gets a message of its own and not a
  // general header error.
  static constexpr UINT8 kElf[] = { 0x7F, 'E', 'L', 'F' };
  if (Image.size () >= sizeof (kElf) && std::equal (std::begin (kElf), std::end (kElf), Image.begin ())) {
    return "an ELF file (a Linux program or object), not a UEFI image: a driver is linked as PE32+";
  }

  FirmwareImage::PeHeaders Pe;
  std::string              Problem;
  // When the headers cannot be read, the contents decide only the wording: without control bytes
  // the file is called text, otherwise the reader's own reason is passed on. An empty image would
  // count as text, so the caller refuses that case first.
  if (!FirmwareImage::ReadPeHeaders (Image.data (), Image.size (), &Pe, &Problem)) {
    // Text (UTF-8 included) has no NUL and no control bytes but layout ones.
    const bool Text = std::none_of (Image.begin (), Image.end (), [] (UINT8 Byte) {
      return Byte < 0x20 && Byte != '\n' && Byte != '\r' && Byte != '\t' && Byte != '\f';
    });
    return Text ? "a text file, not a UEFI image: a driver is linked as PE32+" : Problem;
  }

  // The headers of a 32-bit image can be read too, so the format has to be checked separately.
  if (Pe.Magic != FirmwareImage::kPe32PlusMagic) {
    return "a PE32 image (" + FirmwareImage::MachineName (Pe.Machine) +
           "), not PE32+: a DXE driver of a 64-bit firmware is PE32+";
  }

  // Applications are PE32+ images as well; only the subsystem tells them from drivers.
  if (Pe.Subsystem != FirmwareImage::kPeSubsystemEfiBootServiceDriver &&
      Pe.Subsystem != FirmwareImage::kPeSubsystemEfiRuntimeDriver)
  {
    return "an " + FirmwareImage::PeSubsystemName (Pe.Subsystem) + " image (subsystem " +
           std::to_string (Pe.Subsystem) +
           "), not a driver: a DRIVER file holds an EFI boot-service or runtime driver (subsystem 11 or 12)";
  }

  return {};
}

}  // namespace

// Returns the process exit status and, on failure, leaves the reason in Error. Args must come from
// a successful ParseFfsBuildArgs.
int
RunFfsBuild (const FfsBuildArgs &Args, std::string *Error)
{
  FirmwareImage::Bytes Image;
  if (!FirmwareImage::ReadWholeFile (Args.ImagePath, &Image, Error)) {
    return CommandLine::kExitFailure;
  }

  if (Image.empty ()) {
    *Error = Args.ImagePath + ": the image is empty";
    return CommandLine::kExitFailure;
  }

  // The DXE core loads a DRIVER file's PE32 section as a driver; anything
  // else in it is refused at boot with no word to the user, or worse, run.
  const std::string NotADriver = WhyNotADriver (Image);
  if (!NotADriver.empty ()) {
    *Error = Args.ImagePath + ": " + NotADriver;
    return CommandLine::kExitFailure;
  }

  FirmwareImage::Bytes File;
  if (!FirmwareImage::BuildDriverFile (Image, Args.Driver, &File, Error)) {
    *Error = Args.ImagePath + ": " + *Error;
    return CommandLine::kExitFailure;
  }

  // Everything is built and written out before anything takes its name: a
  // refusal or a failed write leaves every output as it was.
  FirmwareImage::Bytes Volume;
  // Volume stays empty without --fv, and the steps below then skip it by the same test.
  if (!Args.FvPath.empty () && !FirmwareImage::BuildVolume (File, kTestVolumeBlockSize, &Volume, Error)) {
    return CommandLine::kExitFailure;
  }

  FirmwareImage::PendingFile Ffs, Fv, Depex;
  // The || chain runs from left to right and stops at the first failure, so no Commit starts until
  // every requested Prepare has succeeded. Keep all Prepare calls ahead of the first Commit when
  // adding an output.
  if (!Ffs.Prepare (Args.FfsPath, File, Error) || (!Args.FvPath.empty () && !Fv.Prepare (Args.FvPath, Volume, Error)) ||
      (!Args.DepexPath.empty () &&
       !Depex.Prepare (Args.DepexPath, FirmwareImage::DependencyExpression (Args.Driver), Error)) ||
      !Ffs.Commit (Error) || (!Args.FvPath.empty () && !Fv.Commit (Error)) ||
      (!Args.DepexPath.empty () && !Depex.Commit (Error)))
  {
    return CommandLine::kExitFailure;
  }

  return CommandLine::kExitOk;
}

}  // namespace FfsBuild
