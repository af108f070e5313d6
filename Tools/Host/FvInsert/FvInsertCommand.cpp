#include "FvInsertCommand.h"

#include "InsertFiles.h"
#include "VolumeDigest.h"

#include <CommandLine.h>

namespace FvInsert {

namespace {

constexpr const char *kUsage = "FvInsert --in <firmware.fd> --out <new.fd> [--replace] [--volume <GUID|offset>] "
                               "<file.ffs>... | FvInsert --list <firmware.fd>";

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

// --list: the listing and the free-space line on stdout; for an image that
// lists but has no DXE volume this tool can add to, the refusal says why.
int
List (const std::string &Path, const VolumeChoice &Choice, std::string *Output, std::string *Error)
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

  std::string Text;
  for (const std::string &Line : ListImage (Image, Layout)) {
    Text += Line + "\n";
  }

  *Output = std::move (Text);
  if (!ChooseTarget (Layout, Choice, &Problem)) {
    *Error = Path + ": nothing can be added: " + Problem;
    return CommandLine::kExitFailure;
  }

  *Output += FreeLine (Path, MeasureFreeSpace (Layout));
  return CommandLine::kExitOk;
}

}  // namespace

int
RunFvInsert (const std::vector<std::string> &Args, std::string *Output, std::string *Error)
{
  CommandLine::Command     Cmd ("FvInsert", "adds firmware files to the DXE volume of a firmware image", kUsage);
  CLI::App                &App = Cmd.App ();
  std::string              InPath, OutPath, ListPath;
  std::vector<std::string> FilePaths;
  std::string              VolumeText;
  InsertOptions            Options;
  App.add_option ("--in", InPath, "the firmware image to read (left as it is)")->type_name ("<firmware.fd>");
  App.add_option ("--out", OutPath, "the new image, written once read back and checked")->type_name ("<new.fd>");
  App.add_flag ("--replace", Options.Replace,
                "a file whose GUID is in the DXE volume takes that file's place (the upgrade of a driver)");
  App.add_option ("--list", ListPath, "list every volume and file of the image, then what is free")
    ->type_name ("<firmware.fd>");
  App
    .add_option ("--volume", VolumeText,
                 "the volume to add to, by its GUID (or the GUID of the file holding it) or its offset as --list "
                 "gives it, where the image has more than one that takes DXE drivers")
    ->type_name ("<GUID|offset>");
  App.add_option ("files", FilePaths, "the firmware files to add, in this order")->type_name ("<file.ffs>");
  App.footer ("Exit status: 0 written or listed (the last line says what is left free), 1 refused or failed"
              " (--out untouched), 2 bad usage.");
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
    if (!InPath.empty () || !OutPath.empty () || !FilePaths.empty () || Options.Replace) {
      return Refuse ("--list takes the image alone (or with --volume)", true);
    }

    return List (ListPath, Options.Volume, Output, Error);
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
  if (!FirmwareImage::WriteFileAtomically (OutPath, Made.Image, &Problem, CheckWritten)) {
    *Error = OutPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  // Free space and digest from the check's own reading of the new image.
  const FreeSpace Free = MeasureFreeSpace (Made.Layout);

  // The DXE volume is measured at boot: its new digest is the reference
  // value an attestation service must be given.
  FirmwareBlob Blob {};
  if (!DxeVolumeBlob (Made.Image, Made.Layout, kOvmfDxeVolumeBase, &Blob, &Problem)) {
    *Error = OutPath + ": " + Problem;
    return CommandLine::kExitFailure;
  }

  *Output = FreeLine (OutPath, Free) + "FvInsert: " + OutPath + ": DXE volume (" +
            FirmwareImage::HexText (Blob.Length) + " bytes) SHA-256 " + DigestText (Blob.Digest) +
            ", measured into PCR 0 at boot\n";
  return CommandLine::kExitOk;
}

}  // namespace FvInsert
