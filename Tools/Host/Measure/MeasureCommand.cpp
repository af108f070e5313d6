#include "MeasureCommand.h"

#include "Measurements.h"

#include <CommandLine.h>

#include <cerrno>
#include <cstdlib>

namespace Measure {

namespace {

constexpr const char *kUsage = "Measure [--dxe-base <address>] (--pe <image.efi> | --firmware <image.fd>)...";

struct Request {
  bool        Firmware;
  std::string Path;
};

bool
ParseAddress (const std::string &Text, UINT64 *Value)
{
  if (Text.empty () || (Text[0] == '-') || (Text[0] == '+')) {
    return false;
  }

  char *End                       = nullptr;
  errno                           = 0;
  const unsigned long long Parsed = std::strtoull (Text.c_str (), &End, 0);
  if ((errno != 0) || (*End != '\0')) {
    return false;
  }

  *Value = Parsed;
  return true;
}

}  // namespace

int
RunMeasure (const std::vector<std::string> &Args, std::string *Output, std::string *Error)
{
  CommandLine::Command Cmd ("Measure",
                            "prints what a TPM-measuring firmware logs for each file, so that attestation"
                            " reference values can be updated before an image ships",
                            kUsage);
  CLI::App            &App = Cmd.App ();
  std::string          DxeBaseText;
  CLI::Option         *Pe       = App.add_option ("--pe", "the PE Authenticode SHA-256 of a driver or application"
                                                                        " (signed or not), logged when it is loaded from a disk");
  CLI::Option         *Firmware = App.add_option ("--firmware", "the DXE volume as the firmware decompresses it:"
                                                                        " the EV_EFI_PLATFORM_FIRMWARE_BLOB of PCR 0");
  // Each file is a line of its own, in the order given across both options.
  Cmd.Repeatable (Pe)->type_name ("<image.efi>");
  Cmd.Repeatable (Firmware)->type_name ("<image.fd>");
  App.add_option ("--dxe-base", DxeBaseText, "where the firmware maps that volume (default 0x900000, OVMF)")
    ->type_name ("<address>");
  App.footer ("--pe and --firmware may be given several times; one line per file, in the order given."
              " Exit status: 0 measured (nothing is printed unless every file measured), 1 a file could not be"
              " read or measured, 2 bad usage.");
  const CommandLine::Parsed Outcome = Cmd.Parse (Args);
  if (!Outcome.Run) {
    (Outcome.Status == CommandLine::kExitOk ? *Output : *Error) = Outcome.Text;
    return Outcome.Status;
  }

  UINT64 DxeBase = kOvmfDxeVolumeBase;
  if (App.count ("--dxe-base") != 0 && !ParseAddress (DxeBaseText, &DxeBase)) {
    *Error =
      CommandLine::Usage (Cmd, "--dxe-base " + DxeBaseText + " is not an address (decimal, or hex with 0x)").Text;
    return CommandLine::kExitUsage;
  }

  std::vector<Request> Requests;
  for (const CommandLine::Command::Occurrence &Given : Cmd.InOrder ()) {
    Requests.push_back ({ Given.Option == Firmware, Given.Value });
  }

  if (Requests.empty ()) {
    *Error = CommandLine::Usage (Cmd, "give at least one --pe or --firmware", true).Text;
    return CommandLine::kExitUsage;
  }

  std::string Lines;
  for (const Request &Item : Requests) {
    Bytes       Data;
    std::string Problem;
    if (!FirmwareImage::ReadWholeFile (Item.Path, &Data, &Problem)) {
      *Error = Problem;
      return CommandLine::kExitFailure;
    }

    if (Item.Firmware) {
      FirmwareBlob Blob {};
      if (!DxeVolumeBlob (Data, DxeBase, &Blob, &Problem)) {
        *Error = Item.Path + ": " + Problem;
        return CommandLine::kExitFailure;
      }

      Lines += Item.Path + ": EV_EFI_PLATFORM_FIRMWARE_BLOB base " + FirmwareImage::HexText (Blob.Base) + " length " +
               FirmwareImage::HexText (Blob.Length) + " (DXE volume) SHA-256 " + DigestText (Blob.Digest) + "\n";
    } else {
      Sha256Digest Digest {};
      if (!AuthenticodeSha256 (Data, &Digest, &Problem)) {
        *Error = Item.Path + ": " + Problem;
        return CommandLine::kExitFailure;
      }

      Lines += Item.Path + ": PE Authenticode SHA-256 " + DigestText (Digest) + "\n";
    }
  }

  *Output = std::move (Lines);
  return CommandLine::kExitOk;
}

}  // namespace Measure
