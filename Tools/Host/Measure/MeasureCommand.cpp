#include "MeasureCommand.h"

#include "Measurements.h"

#include <cerrno>
#include <cstdlib>

namespace Measure {

namespace {

constexpr const char  *kUsage =
  "usage: Measure [--dxe-base <address>] (--pe <image.efi> | --firmware <image.fd>)...";
constexpr const char  *kHelp =
  "Prints what a TPM-measuring firmware logs for each file, so that attestation\n"
  "reference values can be updated before an image ships:\n"
  "  --pe <image.efi>       the PE Authenticode SHA-256 of a driver or application\n"
  "                         (signed or not), logged when it is loaded from a disk\n"
  "  --firmware <image.fd>  the DXE volume as the firmware decompresses it: the\n"
  "                         EV_EFI_PLATFORM_FIRMWARE_BLOB of PCR 0\n"
  "  --dxe-base <address>   where the firmware maps that volume (default 0x900000, OVMF)\n"
  "  --help, --version";
constexpr const char  *kVersion = "Measure (Quorlane) 1.0";

struct Request {
  bool           Firmware;
  std::string    Path;
};

bool
ParseAddress (const std::string &Text, UINT64 *Value)
{
  if (Text.empty () || (Text[0] == '-') || (Text[0] == '+')) {
    return false;
  }

  char  *End = nullptr;
  errno = 0;
  const unsigned long long  Parsed = std::strtoull (Text.c_str (), &End, 0);
  if ((errno != 0) || (*End != '\0')) {
    return false;
  }

  *Value = Parsed;
  return true;
}

}  // namespace

int
RunMeasure (const std::vector<std::string> &Args, std::string *Output)
{
  UINT64                DxeBase = kOvmfDxeVolumeBase;
  std::vector<Request>  Requests;
  for (size_t Index = 0; Index < Args.size (); Index++) {
    const std::string  &Arg = Args[Index];
    if ((Arg == "--help") || (Arg == "--version")) {
      *Output = (Arg == "--help") ? std::string (kUsage) + "\n" + kHelp : kVersion;
      return 0;
    }

    if ((Arg != "--pe") && (Arg != "--firmware") && (Arg != "--dxe-base")) {
      *Output = "unknown argument " + Arg + "; " + kUsage;
      return 2;
    }

    if (Index + 1 >= Args.size ()) {
      *Output = Arg + " needs a value; " + std::string (kUsage);
      return 2;
    }

    const std::string  &Value = Args[++Index];
    if (Arg == "--dxe-base") {
      if (!ParseAddress (Value, &DxeBase)) {
        *Output = "--dxe-base " + Value + " is not an address (decimal, or hex with 0x); " + kUsage;
        return 2;
      }
    } else {
      Requests.push_back ({ Arg == "--firmware", Value });
    }
  }

  if (Requests.empty ()) {
    *Output = kUsage;
    return 2;
  }

  std::string  Lines;
  for (const Request &Item : Requests) {
    Bytes        Data;
    std::string  Error;
    if (!FirmwareImage::ReadWholeFile (Item.Path, &Data)) {
      *Output = "cannot read " + Item.Path;
      return 1;
    }

    if (Item.Firmware) {
      FirmwareBlob  Blob {};
      if (!DxeVolumeBlob (Data, DxeBase, &Blob, &Error)) {
        *Output = Item.Path + ": " + Error;
        return 1;
      }

      Lines += Item.Path + ": EV_EFI_PLATFORM_FIRMWARE_BLOB base " + FirmwareImage::HexText (Blob.Base) + " length " +
               FirmwareImage::HexText (Blob.Length) + " (DXE volume) SHA-256 " + DigestText (Blob.Digest) + "\n";
    } else {
      Sha256Digest  Digest {};
      if (!AuthenticodeSha256 (Data, &Digest, &Error)) {
        *Output = Item.Path + ": " + Error;
        return 1;
      }

      Lines += Item.Path + ": PE Authenticode SHA-256 " + DigestText (Digest) + "\n";
    }
  }

  Lines.pop_back ();
  *Output = Lines;
  return 0;
}

}  // namespace Measure
