#include "MeasureCommand.h"

#include "Measurements.h"

#include <CommandLine.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace Measure {

namespace {

constexpr const char *kUsage =
  "Measure [--bank <bank>[,<bank>]...]... [--dxe-base <address>] (--pe <image.efi> | --firmware <image.fd>)...";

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
  CLI::Option         *Pe       = App.add_option ("--pe", "the PE Authenticode digests of a driver or application"
                                                                        " (signed or not), logged when it is loaded from a disk");
  CLI::Option         *Firmware = App.add_option ("--firmware", "the DXE volume as the firmware decompresses it:"
                                                                        " the EV_EFI_PLATFORM_FIRMWARE_BLOB of PCR 0");
  CLI::Option         *Bank     = App.add_option ("--bank", "the PCR banks to give digests for: sha1, sha256, sha384,"
                                                                        " sha512 (default: all four, as OVMF logs them)");
  // Each file is a line of its own, in the order given across both options.
  Cmd.Repeatable (Pe)->type_name ("<image.efi>");
  Cmd.Repeatable (Firmware)->type_name ("<image.fd>");
  Cmd.Repeatable (Bank)->type_name ("<bank>[,<bank>]...");
  App.add_option ("--dxe-base", DxeBaseText, "where the firmware maps that volume (default 0x900000, OVMF)")
    ->type_name ("<address>");
  App.footer ("--pe and --firmware may be given several times; one line per file and bank, files in the order"
              " given, banks in the log's order (sha1, sha256, sha384, sha512)."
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
  bool                 Chosen[std::size (kDigestBanks)] = {};
  bool                 AnyChosen                        = false;
  for (const CommandLine::Command::Occurrence &Given : Cmd.InOrder ()) {
    if (Given.Option != Bank) {
      Requests.push_back ({ Given.Option == Firmware, Given.Value });
      continue;
    }

    size_t Start = 0;
    do {
      const size_t      End  = std::min (Given.Value.find (',', Start), Given.Value.size ());
      const std::string Name = Given.Value.substr (Start, End - Start);
      DigestBank        Named {};
      if (!FvInsert::BankNamed (Name, &Named)) {
        *Error = CommandLine::Usage (Cmd, "--bank " + Given.Value + ": '" + Name +
                                            "' is no PCR bank (sha1, sha256, sha384 or sha512)")
                   .Text;
        return CommandLine::kExitUsage;
      }

      Chosen[(size_t)Named] = true;
      AnyChosen             = true;
      Start                 = End + 1;
    } while (Start <= Given.Value.size ());
  }

  std::vector<DigestBank> Banks;
  for (const DigestBank Candidate : kDigestBanks) {
    if (!AnyChosen || Chosen[(size_t)Candidate]) {
      Banks.push_back (Candidate);
    }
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

    // One line per bank, each the same event's digest in another bank.
    std::string             Event;
    std::vector<BankDigest> Digests;
    if (Item.Firmware) {
      FirmwareBlobDigests Blob {};
      if (!DxeVolumeDigests (Data, DxeBase, Banks, &Blob, &Problem)) {
        *Error = Item.Path + ": " + Problem;
        return CommandLine::kExitFailure;
      }

      Event = "EV_EFI_PLATFORM_FIRMWARE_BLOB base " + FirmwareImage::HexText (Blob.Base) + " length " +
              FirmwareImage::HexText (Blob.Length) + " (DXE volume)";
      Digests = std::move (Blob.Digests);
    } else {
      if (!AuthenticodeDigests (Data, Banks, &Digests, &Problem)) {
        *Error = Item.Path + ": " + Problem;
        return CommandLine::kExitFailure;
      }

      Event = "PE Authenticode";
    }

    for (size_t Index = 0; Index < Banks.size (); Index++) {
      Lines += Item.Path + ": " + Event + " " + FvInsert::BankHashName (Banks[Index]) + " " +
               DigestText (Digests[Index]) + "\n";
    }
  }

  *Output = std::move (Lines);
  return CommandLine::kExitOk;
}

}  // namespace Measure
