#include "FvInsertCommand.h"

#include "InsertFiles.h"
#include "VolumeDigest.h"

#include <CommandLine.h>
#include <Json.h>

#include <algorithm>

namespace FvInsert {

namespace {

using FirmwareImage::FormatGuid;
using FirmwareImage::SameGuid;

constexpr const char *kUsage =
  "FvInsert --in <firmware.fd> --out <new.fd> [--replace [--allow-downgrade]] [--volume <GUID|offset>] "
  "<file.ffs>... | FvInsert --list <firmware.fd> [--json] [--volume <GUID|offset>]";

std::string
FreeText (size_t Bytes)
{
  return std::to_string (Bytes) + " bytes (" + std::to_string (Bytes / 1024) + " KiB)";
}

std::string
FreeLine (const std::string &Name, const FreeSpace &Free)
{
  return "FvInsert: " + Name + ": free " + FreeText (Free.FlashVolume) + " in the flash volume, " +
         FreeText (Free.DxeVolume) + " in the DXE volume\n";
}

// --list: the listing and the free-space line on stdout (or the same as one
// JSON document); for an image that lists but has no DXE volume this tool
// can add to, the refusal says why.
int
List (const std::string &Path, const VolumeChoice &Choice, bool AsJson, std::string *Output, std::string *Error)
{
  Bytes Image;
  if (!FirmwareImage::ReadWholeFile (Path, &Image, Error)) {
    return CommandLine::kExitFailure;
  }

  // One reading of the image (each LZMA section decoded once) serves the
  // listing and the free space.
  ImageLayout Layout;
  std::string Problem;
  if (!MapImage (Image, &Layout, &Problem)) {
    *Error = Path + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  const bool Addable = ChooseTarget (Layout, Choice, &Problem);
  if (AsJson) {
    FirmwareImage::JsonWriter Json;
    Json.BeginObject ().Member ("image", Path).Member ("size", (uint64_t)Image.size ());
    ListImageJson (Image, Layout, Json);
    if (Addable) {
      const FreeSpace Free = MeasureFreeSpace (Layout);
      Json.Key ("free")
        .BeginObject ()
        .Member ("flash_volume", (uint64_t)Free.FlashVolume)
        .Member ("dxe_volume", (uint64_t)Free.DxeVolume)
        .EndObject ()
        .Key ("cannot_add")
        .Null ();
    } else {
      Json.Key ("free").Null ().Member ("cannot_add", Problem);
    }

    *Output = Json.EndObject ().Text ();
  } else {
    std::string Text;
    for (const std::string &Line : ListImage (Image, Layout)) {
      Text += Line + "\n";
    }

    *Output = std::move (Text);
    if (Addable) {
      *Output += FreeLine (Path, MeasureFreeSpace (Layout));
    }
  }

  if (!Addable) {
    *Error = Path + ": nothing can be added: " + Problem;
    return CommandLine::kExitFailure;
  }

  return CommandLine::kExitOk;
}

// A version string of dotted decimal numbers, for ordering; false for
// anything else, whose order this tool cannot tell.
bool
VersionNumbers (const std::string &Text, std::vector<UINT64> *Numbers)
{
  std::vector<UINT64> Read;
  size_t              Start = 0;
  while (Start <= Text.size ()) {
    const size_t      Dot  = std::min (Text.find ('.', Start), Text.size ());
    const std::string Part = Text.substr (Start, Dot - Start);
    if (Part.empty () || Part.size () > 9 || Part.find_first_not_of ("0123456789") != std::string::npos) {
      return false;
    }

    Read.push_back (std::stoull (Part));
    Start = Dot + 1;
  }

  *Numbers = std::move (Read);
  return true;
}

// -1, 0 or 1 as New is older than, the same as or newer than Old; 0 also
// where either has no version or one this tool cannot order.
int
CompareVersions (const FirmwareImage::FileNames &Old, const FirmwareImage::FileNames &New)
{
  std::vector<UINT64> A, B;
  if (!Old.HasVersion || !New.HasVersion || !VersionNumbers (Old.Version, &A) || !VersionNumbers (New.Version, &B)) {
    return 0;
  }

  if (A != B) {
    return B < A ? -1 : 1;
  }

  return New.BuildNumber < Old.BuildNumber ? -1 : New.BuildNumber > Old.BuildNumber ? 1 : 0;
}

std::string
VersionText (const FirmwareImage::FileNames &Names)
{
  return Names.HasVersion ? Names.Version : std::string ("(no version)");
}

// Whether any file of the new image but Skip carries Needle's bytes (in a
// dependency, or as the GUID a driver installs): the files of every volume
// the reading of the new image found, those inside LZMA sections included.
// Files compressed once more inside them are not looked into.
bool
NamedElsewhere (const InsertedImage &Made, const EFI_GUID &Skip, const EFI_GUID &Needle)
{
  UINT8 Pattern[sizeof (EFI_GUID)];
  std::memcpy (Pattern, &Needle, sizeof (Pattern));
  for (const VolumeNode &Node : Made.Layout.Volumes) {
    const Bytes &Buffer = Node.Buffer == 0 ? Made.Image : Made.Layout.Buffers[Node.Buffer].Lzma.Decompressed;
    for (const FileFound &File : Node.Volume.Files) {
      const UINT8 *Begin = Buffer.data () + Node.Volume.Offset + File.Offset;
      // A volume-image file holds the volumes listed on their own.
      if (!SameGuid (File.Name, Skip) && File.Type != EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE &&
          std::search (Begin + File.HeaderSize, Begin + File.Size, Pattern, Pattern + sizeof (Pattern)) !=
            Begin + File.Size)
      {
        return true;
      }
    }
  }

  return false;
}

// What each file added or replaced is and waits for, and a warning for each
// GUID it waits for that nothing else in the image names: the dispatcher
// would never start it, and nothing else would say so.
void
DescribeFiles (const std::string &OutPath, const std::vector<InputFile> &Files, const InsertedImage &Made,
               std::string *Lines, std::string *Warnings)
{
  for (const InputFile &Input : Files) {
    FileFound   File {};
    std::string Ignored;
    if (!CheckInputFile (Input, &File, &Ignored, true)) {
      continue;
    }

    const FirmwareImage::FileNames      Names      = FirmwareImage::ReadFileNames (Input.Data.data (), File);
    const FirmwareImage::FileDependency Dependency = FirmwareImage::ReadFileDependency (Input.Data.data (), File);
    const std::string                   Name       = Names.HasUiName ? Names.UiName : FormatGuid (File.Name);
    std::string                         Line       = "FvInsert: " + OutPath + ": ";
    const auto                          Replaced   = std::find_if (Made.Replaced.begin (), Made.Replaced.end (),
                                                                   [&File] (const EFI_GUID &Guid) { return SameGuid (Guid, File.Name); });
    if (Replaced != Made.Replaced.end ()) {
      const FirmwareImage::FileNames &Old = Made.ReplacedNames[(size_t)(Replaced - Made.Replaced.begin ())];
      Line += Name + " " + VersionText (Old) + " \u2192 " + VersionText (Names) + " (" + FormatGuid (File.Name) + ")";
    } else {
      Line += "added " + Name + (Names.HasVersion ? " " + Names.Version : std::string ()) + " (" +
              FormatGuid (File.Name) + ")";
    }

    if (Dependency.Dispatchable) {
      Line += ", depends on " + Dependency.Words;
    }

    *Lines += Line + "\n";
    for (const EFI_GUID &Guid : Dependency.Guids) {
      if (!NamedElsewhere (Made, File.Name, Guid)) {
        *Warnings += "FvInsert: warning: nothing in this image names " + FormatGuid (Guid) + ": " + Name +
                     " will not start unless a driver installs it\n";
      }
    }
  }
}

}  // namespace

int
RunFvInsert (const std::vector<std::string> &Args, std::string *Output, std::string *Error, const ReportSink &Sink)
{
  CommandLine::Command     Cmd ("FvInsert", "adds firmware files to the DXE volume of a firmware image", kUsage);
  CLI::App                &App = Cmd.App ();
  std::string              InPath, OutPath, ListPath;
  std::vector<std::string> FilePaths;
  std::string              VolumeText;
  InsertOptions            Options;
  bool                     AllowDowngrade = false, AsJson = false;
  App.add_option ("--in", InPath, "the firmware image to read (left as it is)")->type_name ("<firmware.fd>");
  App.add_option ("--out", OutPath, "the new image, written once read back and checked")->type_name ("<new.fd>");
  App.add_flag ("--replace", Options.Replace,
                "each file takes the place of the file of its GUID in the DXE volume (the upgrade of a driver)");
  App.add_flag ("--allow-downgrade", AllowDowngrade, "with --replace: take a file of a lower version too");
  App.add_option ("--list", ListPath, "list every volume and file of the image, then what is free")
    ->type_name ("<firmware.fd>");
  App
    .add_option ("--volume", VolumeText,
                 "the volume to add to, by its GUID (or the GUID of the file holding it) or its offset as --list "
                 "gives it, where the image has more than one that takes DXE drivers")
    ->type_name ("<GUID|offset>");
  App.add_flag ("--json", AsJson, "with --list: the listing as one JSON document (man FvInsert)");
  App.add_option ("files", FilePaths, "the firmware files to add, in this order")->type_name ("<file.ffs>");
  App.footer ("Exit status: 0 written or listed (the last line says what is left free), 1 refused or failed"
              " (--out untouched: the report is printed before the new image takes its name), 2 bad usage.");
  const CommandLine::Parsed Outcome = Cmd.Parse (Args);
  if (!Outcome.Run) {
    (Outcome.Status == CommandLine::kExitOk ? *Output : *Error) = Outcome.Text;
    return Outcome.Status;
  }

  const auto Refuse = [&Cmd, Error] (const std::string &Line, bool WithSynopsis = false) {
    *Error = CommandLine::Usage (Cmd, Line, WithSynopsis).Text;
    return CommandLine::kExitUsage;
  };
  std::string Problem;
  if (!VolumeText.empty () && !ParseVolumeChoice (VolumeText, &Options.Volume, &Problem)) {
    return Refuse (Problem);
  }

  if (!ListPath.empty ()) {
    if (!InPath.empty () || !OutPath.empty () || !FilePaths.empty () || Options.Replace || AllowDowngrade) {
      return Refuse ("--list takes the image alone (or with --volume, --json)", true);
    }

    return List (ListPath, Options.Volume, AsJson, Output, Error);
  }

  if (AsJson) {
    return Refuse ("--json goes with --list");
  }

  if (AllowDowngrade && !Options.Replace) {
    return Refuse ("--allow-downgrade goes with --replace");
  }

  if (InPath.empty () || OutPath.empty () || FilePaths.empty ()) {
    return Refuse ("give --in, --out and at least one firmware file", true);
  }

  // The new image never takes the place of anything it is made from: a
  // refusal or a crash must not cost the user their only copy.
  if (FirmwareImage::SameFile (OutPath, InPath)) {
    return Refuse ("--out " + OutPath + " is the input image (--in " + InPath + "): write the new image elsewhere");
  }

  for (const std::string &Path : FilePaths) {
    if (FirmwareImage::SameFile (OutPath, Path)) {
      std::string Line = "--out " + OutPath;
      Line += " is the firmware file " + Path;
      Line += ": write the new image elsewhere";
      return Refuse (Line);
    }
  }

  Bytes Image;
  if (!FirmwareImage::ReadWholeFile (InPath, &Image, Error)) {
    return CommandLine::kExitFailure;
  }

  std::vector<InputFile> Files;
  for (const std::string &Path : FilePaths) {
    InputFile File { Path, {} };
    if (!FirmwareImage::ReadWholeFile (Path, &File.Data, Error)) {
      return CommandLine::kExitFailure;
    }

    Files.push_back (std::move (File));
  }

  InsertedImage Made;
  if (!InsertFiles (Image, Files, &Made, &Problem, Options)) {
    *Error = InPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  // An older driver put over a newer one is as a rule a mistake of paths;
  // a deliberate one is said so.
  for (size_t Index = 0; Index < Made.Replaced.size () && !AllowDowngrade; Index++) {
    for (const InputFile &Input : Files) {
      FileFound File {};
      if (!CheckInputFile (Input, &File, &Problem, true) || !SameGuid (File.Name, Made.Replaced[Index])) {
        continue;
      }

      const FirmwareImage::FileNames  New = FirmwareImage::ReadFileNames (Input.Data.data (), File);
      const FirmwareImage::FileNames &Old = Made.ReplacedNames[Index];
      if (CompareVersions (Old, New) < 0) {
        *Error = Input.Name + ": version " + New.Version + " build " + std::to_string (New.BuildNumber) +
                 " is older than the " + Old.Version + " build " + std::to_string (Old.BuildNumber) +
                 " it would replace (--allow-downgrade takes it)";
        return CommandLine::kExitFailure;
      }
    }
  }

  // Everything the run reports is known before the image is written: the
  // report goes out before the image takes its name, so that exit status 1
  // always means --out untouched. Free space and digest come from the
  // check's own reading of the new image.
  const FreeSpace Free = MeasureFreeSpace (Made.Layout);

  // The DXE volume is measured at boot: its new digest is the reference
  // value an attestation service must be given.
  FirmwareBlob Blob {};
  if (!DxeVolumeBlob (Made.Image, Made.Layout, kOvmfDxeVolumeBase, &Blob, &Problem)) {
    *Error = OutPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  std::string Report, Warnings;
  DescribeFiles (OutPath, Files, Made, &Report, &Warnings);
  Report += FreeLine (OutPath, Free) + "FvInsert: " + OutPath + ": DXE volume (" +
            FirmwareImage::HexText (Blob.Length) + " bytes) SHA-256 " + DigestText (Blob.Digest) +
            ", measured into PCR 0 at boot\n";

  // InsertFiles checked the new image as the firmware will read it; what
  // reaches the disk is read back and must be those very bytes before it
  // takes the output's name.
  const auto CheckWritten = [&Made] (const std::string &Written, std::string *Failure) {
    Bytes Back;
    if (!FirmwareImage::ReadWholeFile (Written, &Back, Failure)) {
      *Failure = "cannot read back " + Written + ": " + *Failure;
      return false;
    }

    if (Back != Made.Image) {
      *Failure = "the file written reads back with other bytes than the image checked";
      return false;
    }

    return true;
  };
  FirmwareImage::PendingFile Out;
  if (!Out.Prepare (OutPath, Made.Image, &Problem, CheckWritten)) {
    *Error = OutPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  if (Sink) {
    if (!Sink (Report, Warnings, &Problem)) {
      *Error = Problem + "; " + OutPath + " not written";
      return CommandLine::kExitFailure;
    }
  } else {
    *Output = Report;
    *Error  = Warnings;
  }

  if (!Out.Commit (&Problem)) {
    *Error = OutPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  return CommandLine::kExitOk;
}

}  // namespace FvInsert
