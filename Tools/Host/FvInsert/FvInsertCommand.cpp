#include "FvInsertCommand.h"

#include "InsertFiles.h"
#include "VolumeDigest.h"

#include <CommandLine.h>
#include <Json.h>

#include <algorithm>
#include <cstdio>

namespace FvInsert {

namespace {

using FirmwareImage::FormatGuid;
using FirmwareImage::SameGuid;

constexpr const char *kUsage = "FvInsert --in <firmware.fd> --out <new.fd> [--replace [--allow-downgrade]] "
                               "<file.ffs>... | FvInsert --list <firmware.fd> [--json]";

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
List (const std::string &Path, bool AsJson, std::string *Output, std::string *Error)
{
  Bytes Image;
  if (!FirmwareImage::ReadWholeFile (Path, &Image, Error)) {
    return CommandLine::kExitFailure;
  }

  std::vector<std::string> Lines;
  std::string              Problem, Volumes;
  if (!ListImage (Image, &Lines, &Problem, {}, &Volumes)) {
    *Error = Path + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  FreeSpace  Free {};
  const bool Addable = MeasureFreeSpace (Image, &Free, &Problem);
  if (AsJson) {
    FirmwareImage::JsonWriter Json;
    Json.BeginObject ().Member ("image", Path).Member ("size", (uint64_t)Image.size ());
    // The volumes' array, as the listing wrote it.
    std::string Text = Json.Text ();
    Text.pop_back ();
    Text += ",\"volumes\":" + Volumes;
    FirmwareImage::JsonWriter Tail;
    Tail.BeginObject ();
    if (Addable) {
      Tail.Key ("free")
        .BeginObject ()
        .Member ("flash_volume", (uint64_t)Free.FlashVolume)
        .Member ("dxe_volume", (uint64_t)Free.DxeVolume)
        .EndObject ()
        .Key ("cannot_add")
        .Null ();
    } else {
      Tail.Key ("free").Null ().Member ("cannot_add", Problem);
    }

    Tail.EndObject ();
    // {"free":...} joined on as the document's last members.
    *Output = Text + "," + Tail.Text ().substr (1);
  } else {
    for (const std::string &Line : Lines) {
      *Output += Line + "\n";
    }

    if (Addable) {
      *Output += FreeLine (Path, Free);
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
// dependency, or as the GUID a driver installs): the flash volumes' files
// and those of the volumes in the DXE stream. Files further compressed
// inside them are not looked into.
bool
NamedElsewhere (const InsertedImage &Made, const EFI_GUID &Skip, const EFI_GUID &Needle)
{
  UINT8 Pattern[sizeof (EFI_GUID)];
  std::memcpy (Pattern, &Needle, sizeof (Pattern));
  const auto Holds = [&] (const UINT8 *Base, const VolumeFound &Volume) {
    for (const FileFound &File : Volume.Files) {
      const UINT8 *Begin = Base + Volume.Offset + File.Offset;
      if (!SameGuid (File.Name, Skip) && std::search (Begin + File.HeaderSize, Begin + File.Size, Pattern,
                                                      Pattern + sizeof (Pattern)) != Begin + File.Size)
      {
        return true;
      }
    }

    return false;
  };
  std::vector<VolumeFound> Flash, Nested;
  std::string              Ignored;
  if (ReadFlashVolumes (Made.Image, &Flash, &Ignored)) {
    for (const VolumeFound &Volume : Flash) {
      if (Holds (Made.Image.data (), Volume)) {
        return true;
      }
    }
  }

  if (ReadVolumeImages (Made.DxeStream, "the DXE stream", &Nested, &Ignored)) {
    for (const VolumeFound &Volume : Nested) {
      if (Holds (Made.DxeStream.data (), Volume)) {
        return true;
      }
    }
  }

  return false;
}

// The machine of the PE32 section of a file, or 0 where it has none that
// reads as PE.
UINT16
MachineOf (const UINT8 *Volume, const FileFound &File)
{
  UINT16      Machine = 0;
  std::string Ignored;
  const auto  Visit = [&] (const SectionFound &Section) {
    FirmwareImage::PeHeaders Pe;
    if (Section.Type == EFI_SECTION_PE32 && Machine == 0 &&
        FirmwareImage::ReadPeHeaders (Volume + File.Offset + Section.Offset + Section.HeaderSize,
                                       Section.Size - Section.HeaderSize, &Pe, &Ignored))
    {
      Machine = Pe.Machine;
    }

    return true;
  };
  FirmwareImage::WalkSections (Volume + File.Offset, File.HeaderSize, File.Size, "", Visit, &Ignored);
  return Machine;
}

// A driver of another machine than the DXE core's can never run there: the
// core's image loader refuses it at boot, without a word to the user.
bool
MachinesMatch (const std::vector<InputFile> &Files, const InsertedImage &Made, std::string *Error)
{
  std::vector<VolumeFound> Nested;
  std::string              Ignored;
  UINT16                   Core = 0;
  if (ReadVolumeImages (Made.DxeStream, "the DXE stream", &Nested, &Ignored)) {
    for (const VolumeFound &Volume : Nested) {
      for (const FileFound &File : Volume.Files) {
        if (File.Type == EFI_FV_FILETYPE_DXE_CORE && Core == 0) {
          Core = MachineOf (Made.DxeStream.data () + Volume.Offset, File);
        }
      }
    }
  }

  for (const InputFile &Input : Files) {
    FileFound File {};
    if (Core == 0 || !CheckInputFile (Input, &File, &Ignored)) {
      continue;
    }

    const UINT16 Machine = MachineOf (Input.Data.data (), File);
    if (Machine != 0 && Machine != Core) {
      const FirmwareImage::FileNames Names = FirmwareImage::ReadFileNames (Input.Data.data (), File);
      *Error = Input.Name + ": " + (Names.HasUiName ? Names.UiName : FormatGuid (File.Name)) + " is " +
               FirmwareImage::PeMachineName (Machine) + "; this image's DXE core is " +
               FirmwareImage::PeMachineName (Core);
      return false;
    }
  }

  return true;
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
    if (!CheckInputFile (Input, &File, &Ignored)) {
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
  InsertOptions            Options;
  bool                     AllowDowngrade = false, AsJson = false;
  App.add_option ("--in", InPath, "the firmware image to read (left as it is)")->type_name ("<firmware.fd>");
  App.add_option ("--out", OutPath, "the new image, written once read back and checked")->type_name ("<new.fd>");
  App.add_flag ("--replace", Options.Replace,
                "each file takes the place of the file of its GUID in the DXE volume (the upgrade of a driver)");
  App.add_flag ("--allow-downgrade", AllowDowngrade, "with --replace: take a file of a lower version too");
  App.add_option ("--list", ListPath, "list every volume and file of the image, then what is free")
    ->type_name ("<firmware.fd>");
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
  if (!ListPath.empty ()) {
    if (!InPath.empty () || !OutPath.empty () || !FilePaths.empty () || Options.Replace || AllowDowngrade) {
      return Refuse ("--list takes the image alone", true);
    }

    return List (ListPath, AsJson, Output, Error);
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
  std::string   Problem;
  if (!InsertFiles (Image, Files, &Made, &Problem, Options)) {
    *Error = InPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  if (!MachinesMatch (Files, Made, Error)) {
    return CommandLine::kExitFailure;
  }

  // An older driver put over a newer one is as a rule a mistake of paths;
  // a deliberate one is said so.
  for (size_t Index = 0; Index < Made.Replaced.size () && !AllowDowngrade; Index++) {
    for (const InputFile &Input : Files) {
      FileFound File {};
      if (!CheckInputFile (Input, &File, &Problem) || !SameGuid (File.Name, Made.Replaced[Index])) {
        continue;
      }

      const FirmwareImage::FileNames New = FirmwareImage::ReadFileNames (Input.Data.data (), File);
      const FirmwareImage::FileNames Old = Made.ReplacedNames[Index];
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
  // always means --out untouched.
  FreeSpace    Free {};
  FirmwareBlob Blob {};
  if (!MeasureFreeSpace (Made.Image, &Free, &Problem) ||
      !DxeVolumeBlob (Made.Image, kOvmfDxeVolumeBase, &Blob, &Problem))
  {
    *Error = OutPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  std::string Report, Warnings;
  DescribeFiles (OutPath, Files, Made, &Report, &Warnings);
  Report += FreeLine (OutPath, Free) + "FvInsert: " + OutPath + ": DXE volume (" +
            FirmwareImage::HexText (Blob.Length) + " bytes) SHA-256 " + DigestText (Blob.Digest) +
            ", measured into PCR 0 at boot\n";

  // What reaches the disk is read back and checked again, as the firmware
  // will read it, before it takes the output's name.
  const auto CheckWritten = [&Made] (const std::string &Written, std::string *Failure) {
    Bytes Back;
    if (!FirmwareImage::ReadWholeFile (Written, &Back, Failure)) {
      *Failure = "cannot read back " + Written + ": " + *Failure;
      return false;
    }

    return CheckInsertedImage (Back, Made, Failure);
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
