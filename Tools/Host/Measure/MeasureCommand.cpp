/*
 * Parses the arguments into a list of files and a set of banks, measures the files one by one and
 * hands back either the whole report or one error line. RunMeasure drives it: a single loop builds
 * the text lines and a JSON document side by side, and one of the two is picked after the last
 * file. Both are locals until then, so a file that fails midway leaves Output as it was. The
 * digests come from DxeVolumeDigests and AuthenticodeDigests; the helpers read the address, choose
 * a PE image's event and PCR, and write its headers as JSON.
 */
#include "MeasureCommand.h"

#include "Measurements.h"

#include <CommandLine.h>
#include <Json.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace Measure {

namespace {

constexpr const char *kUsage = "Measure [--json] [--bank <bank>[,<bank>]...]... [--dxe-base <address>]"
                               " (--pe <image.efi> | --firmware <image.fd>)...";

struct Request {
  bool        Firmware;
  std::string Path;
};

// Decimal, or hex after 0x: a leading 0 is no octal here, since nobody
// writes a flash address in octal.
bool
ParseAddress (const std::string &Text, UINT64 *Value)
{
  // The prefix counts only if something follows it: "0x" alone has size 2, is taken as decimal and
  // is refused below for its 'x'.
  const bool        Hex    = Text.size () > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const std::string Digits = Hex ? Text.substr (2) : Text;
  // strtoull skips leading blanks and takes a sign, so "-1" would come back as a huge value;
  // letting nothing but digits through rules that out.
  if (Digits.empty () || Digits.find_first_not_of (Hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
  {
    return false;
  }

  char *End                       = nullptr;
  // strtoull tells of overflow through errno alone, so errno is cleared first.
  // 0x10000000000000000, one more than 64 bits hold, sets ERANGE and is refused.
  errno                           = 0;
  const unsigned long long Parsed = std::strtoull (Digits.c_str (), &End, Hex ? 16 : 10);
  if ((errno != 0) || (*End != '\0')) {
    return false;
  }

  *Value = Parsed;
  return true;
}

// The event a measuring firmware logs for an image it loads from a disk,
// by its subsystem (TCG PC Client Platform Firmware Profile, 1.05, 10.4.4).
struct PeEvent {
  const char *Event;
  unsigned    Pcr;
};

PeEvent
EventOf (UINT16 Subsystem)
{
  switch (Subsystem) {
    case FirmwareImage::kPeSubsystemEfiApplication:
      return { "EV_EFI_BOOT_SERVICES_APPLICATION", 4 };
    case FirmwareImage::kPeSubsystemEfiRuntimeDriver:
      return { "EV_EFI_RUNTIME_SERVICES_DRIVER", 2 };
    // A subsystem not listed above is reported as a boot services driver in PCR 2, not refused.
    default:
      return { "EV_EFI_BOOT_SERVICES_DRIVER", 2 };
  }
}

// Json must have an object open: this adds a "pe" member to it and closes just what it opened
// itself, so the caller can go on adding members to the same object.
void
PeJson (FirmwareImage::JsonWriter &Json, const FirmwareImage::PeHeaders &Pe)
{
  Json.Key ("pe")
    .BeginObject ()
    .Member ("format", Pe.Magic == FirmwareImage::kPe32PlusMagic ? "PE32+" : "PE32")
    .Member ("machine", FirmwareImage::MachineName (Pe.Machine))
    .Member ("machine_code", (uint64_t)Pe.Machine)
    .Member ("subsystem", FirmwareImage::PeSubsystemName (Pe.Subsystem))
    .Member ("subsystem_code", (uint64_t)Pe.Subsystem)
    .Member ("entry_point", (uint64_t)Pe.EntryPoint)
    .Member ("image_base", (uint64_t)Pe.ImageBase)
    .Member ("image_size", (uint64_t)Pe.ImageSize)
    .Member ("headers_size", (uint64_t)Pe.HeadersSize)
    .Member ("section_alignment", (uint64_t)Pe.SectionAlignment)
    .Member ("file_alignment", (uint64_t)Pe.FileAlignment)
    .Member ("optional_header", (uint64_t)Pe.OptionalHeader);
  Json.Key ("directories").BeginArray ();
  // The entries carry no name, so a reader tells the directories apart by their place in the
  // array; an empty one must be written too.
  for (const FirmwareImage::ByteRange &Directory : Pe.Directories) {
    Json.BeginObject ()
      .Member ("address", (uint64_t)Directory.Offset)
      .Member ("size", (uint64_t)Directory.Size)
      .EndObject ();
  }

  Json.EndArray ().Key ("sections").BeginArray ();
  for (const FirmwareImage::PeSection &Section : Pe.Sections) {
    Json.BeginObject ()
      .Member ("name", Section.Name)
      .Member ("virtual_address", (uint64_t)Section.VirtualAddress)
      .Member ("virtual_size", (uint64_t)Section.VirtualSize)
      .Member ("raw_offset", (uint64_t)Section.RawOffset)
      .Member ("raw_size", (uint64_t)Section.RawSize)
      .Member ("characteristics", (uint64_t)Section.Characteristics)
      .EndObject ();
  }

  Json.EndArray ().EndObject ();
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
  bool                 AsJson   = false;
  // No variable is bound to --pe, --firmware or --bank. Their values are read from Cmd.InOrder ()
  // below, since one list per option would lose the order between the options.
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
  App.add_flag ("--json", AsJson, "one JSON document in place of the lines (man Measure)");
  App.footer ("--pe and --firmware may be given several times; one line per file and bank, files in the order"
              " given, banks in the log's order (sha1, sha256, sha384, sha512)."
              " Exit status: 0 measured (nothing is printed unless every file measured), 1 a file could not be"
              " read or measured, 2 bad usage.");
  const CommandLine::Parsed Outcome = Cmd.Parse (Args);
  // Parsing can end the command in success too, as for the help: text with status 0 goes to
  // Output, a complaint to Error.
  if (!Outcome.Run) {
    (Outcome.Status == CommandLine::kExitOk ? *Output : *Error) = Outcome.Text;
    return Outcome.Status;
  }

  UINT64 DxeBase = kOvmfDxeVolumeBase;
  // The test is whether the option was given, not whether its text is empty, so an explicit empty
  // address is refused instead of passing for the default.
  if (App.count ("--dxe-base") != 0 && !ParseAddress (DxeBaseText, &DxeBase)) {
    *Error =
      CommandLine::Usage (Cmd, "--dxe-base " + DxeBaseText + " is not an address (decimal, or hex after 0x)").Text;
    return CommandLine::kExitUsage;
  }

  std::vector<Request> Requests;
  // Indexed by the bank's enum value, so the values in kDigestBanks must run from 0 to its size
  // less one.
  bool                 Chosen[std::size (kDigestBanks)] = {};
  bool                 AnyChosen                        = false;
  for (const CommandLine::Command::Occurrence &Given : Cmd.InOrder ()) {
    // What is not --bank becomes a file, and what is not --firmware counts as --pe, so another
    // repeatable option would need a branch of its own here.
    if (Given.Option != Bank) {
      Requests.push_back ({ Given.Option == Firmware, Given.Value });
      continue;
    }

    size_t Start = 0;
    do {
      // With no comma left, find returns npos and min makes that the text's size. For
      // "sha1,sha256" the passes cover 0 to 4 and 5 to 11; Start is then 12, past the size of 11,
      // and the loop ends.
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
      // Start may equal the size: after "sha1," it is 5, so one more pass hands the empty name to
      // BankNamed instead of dropping it.
      Start                 = End + 1;
    } while (Start <= Given.Value.size ());
  }

  std::vector<DigestBank> Banks;
  // Walking kDigestBanks gives the log's order whatever order was typed, and a bank named twice
  // comes out once: "sha512,sha1,sha1" gives sha1, then sha512.
  for (const DigestBank Candidate : kDigestBanks) {
    if (!AnyChosen || Chosen[(size_t)Candidate]) {
      Banks.push_back (Candidate);
    }
  }

  if (Requests.empty ()) {
    *Error = CommandLine::Usage (Cmd, "give at least one --pe or --firmware", true).Text;
    return CommandLine::kExitUsage;
  }

  std::string               Lines;
  FirmwareImage::JsonWriter Json;
  // The document is built even when the lines are wanted; a return from inside the loop simply
  // drops it half written.
  Json.BeginObject ().Key ("files").BeginArray ();
  for (const Request &Item : Requests) {
    Bytes       Data;
    std::string Problem;
    if (!FirmwareImage::ReadWholeFile (Item.Path, &Data, &Problem)) {
      *Error = Problem;
      return CommandLine::kExitFailure;
    }

    // One line per bank, each the same event's digest in another bank; in
    // JSON one "digests" member per bank, named as the TPM's tools name it.
    std::string             Event;
    std::vector<BankDigest> Digests;
    Json.BeginObject ().Member ("path", Item.Path);
    if (Item.Firmware) {
      FirmwareBlobDigests Blob {};
      if (!DxeVolumeDigests (Data, DxeBase, Banks, &Blob, &Problem)) {
        *Error = Item.Path + ": " + Problem;
        return CommandLine::kExitFailure;
      }

      Event = "EV_EFI_PLATFORM_FIRMWARE_BLOB base " + FirmwareImage::HexText (Blob.Base) + " length " +
              FirmwareImage::HexText (Blob.Length) + " (DXE volume)";
      // Only the digest vector is moved out; Base and Length are still read from Blob below.
      Digests = std::move (Blob.Digests);
      Json.Member ("kind", "firmware")
        .Member ("event", "EV_EFI_PLATFORM_FIRMWARE_BLOB")
        .Member ("pcr", (uint64_t)0)
        .Member ("base", (uint64_t)Blob.Base)
        .Member ("length", (uint64_t)Blob.Length);
    } else {
      FirmwareImage::PeHeaders Pe;
      // The headers supply the subsystem and the JSON details, the second call the hashes. The
      // first failure stops the test, so Problem holds that call's line.
      if (!FirmwareImage::ReadPeHeaders (Data.data (), Data.size (), &Pe, &Problem) ||
          !AuthenticodeDigests (Data, Banks, &Digests, &Problem))
      {
        *Error = Item.Path + ": " + Problem;
        return CommandLine::kExitFailure;
      }

      Event                = "PE Authenticode";
      const PeEvent Logged = EventOf (Pe.Subsystem);
      Json.Member ("kind", "pe").Member ("event", Logged.Event).Member ("pcr", (uint64_t)Logged.Pcr);
      PeJson (Json, Pe);
    }

    Json.Key ("digests").BeginObject ();
    // Digests[Index] belongs to Banks[Index]: both measuring functions get Banks and must return
    // one digest per bank in its order.
    for (size_t Index = 0; Index < Banks.size (); Index++) {
      Lines += Item.Path + ": " + Event + " " + FvInsert::BankHashName (Banks[Index]) + " " +
               DigestText (Digests[Index]) + "\n";
      Json.Member (FvInsert::BankName (Banks[Index]), DigestText (Digests[Index]));
    }

    // Closes the "digests" object, then the file's own.
    Json.EndObject ().EndObject ();
  }

  Json.EndArray ().EndObject ();
  if (AsJson) {
    Lines = Json.Text ();
  }

  *Output = std::move (Lines);
  return CommandLine::kExitOk;
}

}  // namespace Measure
