#include "FfsBuildArgs.h"

#include <optional>

namespace FfsBuild {

namespace {

using FirmwareImage::DependencyKind;
using FirmwareImage::DriverFile;
using FirmwareImage::ParseGuid;

constexpr const char  *kUsage =
  "usage: FfsBuild --image <driver.efi> --ffs <out.ffs> [--fv <out.fv>] [--depex <out.depex>] "
  "[--driver quorlane] [--file-guid <GUID>] [--ui-name <name>] [--depends-on <GUID>|TRUE|none] "
  "[--file-version <text>] [--build-number <0..65535>]";

bool
ParseUiName (const std::string &Text, std::u16string *Name)
{
  if (Text.empty ()) {
    return false;
  }

  std::u16string  Wide;
  for (char Char : Text) {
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
  if (Text.empty () || Text.size () > 5) {
    return false;
  }

  UINT32  Value = 0;
  for (char Char : Text) {
    if (Char < '0' || Char > '9') {
      return false;
    }

    Value = Value * 10 + (UINT32)(Char - '0');
  }

  if (Value > MAX_UINT16) {
    return false;
  }

  *Number = (UINT16)Value;
  return true;
}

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

  EFI_GUID  Protocol;
  if (!ParseGuid (Text, &Protocol)) {
    return false;
  }

  Driver->Dependency = DependencyKind::Protocol;
  Driver->Protocol   = Protocol;
  return true;
}

}  // namespace

bool
ParseFfsBuildArgs (const std::vector<std::string> &Args, FfsBuildArgs *Parsed, std::string *Error)
{
  FfsBuildArgs              Result { {}, {}, {}, {}, QuorlaneDriverFile () };
  std::optional<std::string>  FileGuid, UiName, DependsOn, FileVersion, BuildNumber;
  for (size_t Index = 0; Index < Args.size (); Index++) {
    const std::string &Option = Args[Index];
    if (Index + 1 >= Args.size ()) {
      *Error = (Option.rfind ("--", 0) == 0 ? Option + " needs a value; " : "unexpected " + Option + "; ") + kUsage;
      return false;
    }

    const std::string &Value = Args[++Index];
    if (Option == "--image") {
      Result.ImagePath = Value;
    } else if (Option == "--ffs") {
      Result.FfsPath = Value;
    } else if (Option == "--fv") {
      Result.FvPath = Value;
    } else if (Option == "--depex") {
      Result.DepexPath = Value;
    } else if (Option == "--driver") {
      if (Value == "quorlane") {
        Result.Driver = QuorlaneDriverFile ();
      } else {
        *Error = "--driver " + Value + ": not a driver this tree knows (quorlane)";
        return false;
      }
    } else if (Option == "--file-guid") {
      FileGuid = Value;
    } else if (Option == "--ui-name") {
      UiName = Value;
    } else if (Option == "--depends-on") {
      DependsOn = Value;
    } else if (Option == "--file-version") {
      FileVersion = Value;
    } else if (Option == "--build-number") {
      BuildNumber = Value;
    } else {
      *Error = "unknown option " + Option + "; " + kUsage;
      return false;
    }
  }

  // The explicit settings win over the driver's, wherever they stand.
  if (FileGuid && !ParseGuid (*FileGuid, &Result.Driver.Name)) {
    *Error = "--file-guid " + *FileGuid + ": not a GUID (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)";
    return false;
  }

  if (UiName && !ParseUiName (*UiName, &Result.Driver.UiName)) {
    *Error = "--ui-name '" + *UiName + "': the name must be printable ASCII, not empty";
    return false;
  }

  if (DependsOn && !ParseDependency (*DependsOn, &Result.Driver)) {
    *Error = "--depends-on " + *DependsOn + ": not a GUID (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX), TRUE or none";
    return false;
  }

  if (FileVersion && !ParseUiName (*FileVersion, &Result.Driver.Version)) {
    *Error = "--file-version '" + *FileVersion + "': the version must be printable ASCII, not empty";
    return false;
  }

  if (BuildNumber && !ParseBuildNumber (*BuildNumber, &Result.Driver.BuildNumber)) {
    *Error = "--build-number " + *BuildNumber + ": not a decimal number from 0 to 65535";
    return false;
  }

  if (BuildNumber && !FileVersion) {
    *Error = "--build-number " + *BuildNumber + ": a build number goes with a --file-version";
    return false;
  }

  if (Result.ImagePath.empty () || Result.FfsPath.empty ()) {
    *Error = kUsage;
    return false;
  }

  if (!Result.DepexPath.empty () && Result.Driver.Dependency == DependencyKind::None) {
    *Error = "--depex " + Result.DepexPath + ": the driver has no dependency to write";
    return false;
  }

  *Parsed = std::move (Result);
  return true;
}

}  // namespace FfsBuild
