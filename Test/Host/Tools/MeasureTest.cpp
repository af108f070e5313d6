// The measurement tool (Tools/Host/Measure): the Authenticode digest of a
// hand-laid PE image, signed and unsigned, in both PE32 and PE32+ forms; the
// malformed images it refuses; its command line. The DXE-volume digest is
// tested beside FvInsert's image fixture (FvInsertTest), the digests of the
// real images against sbsign and osslsigncode (check-measure.sh) and against
// a booted TPM's log (make measured-boot-test).
#include <gtest/gtest.h>

#include "MeasureCommand.h"
#include "Measurements.h"

#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using FirmwareImage::Bytes;
using Measure::Sha256Digest;

// Where the hand-laid image keeps what Authenticode skips or orders.
struct PeForm {
  const char *Name;
  UINT16      Magic;
  size_t      OptionalSize;  // 16 data directories
  size_t      CheckSum;      // file offsets
  size_t      DirectoryCount;
  size_t      SecurityEntry;
};

// The optional header starts at 0x58 (PE signature at 0x40, COFF header 20 bytes).
constexpr PeForm kForms[] = {
  { "PE32+", 0x20B, 0xF0, 0x98, 0xC4, 0xE8 },
  { "PE32", 0x10B, 0xE0, 0x98, 0xB4, 0xD8 },
};

constexpr size_t kOptional     = 0x58;
constexpr size_t kHeadersSize  = 0x200;
constexpr size_t kExtra        = 0x500;  // 16 bytes after the sections, e.g. debug data
constexpr size_t kUnsignedSize = 0x510;
constexpr size_t kCertificate  = 0x30;

template <typename T>
void
Put (Bytes &Image, size_t Offset, T Value)
{
  std::memcpy (&Image[Offset], &Value, sizeof (Value));
}

// Headers, then two sections whose table lists them against file order
// (.data at 0x400 first, .text at 0x200 second), then extra data; every
// other byte is noise, so that each one counts.
Bytes
UnsignedImage (const PeForm &Form)
{
  Bytes  Image (kUnsignedSize);
  UINT32 Seed = 0x2545F491;
  for (UINT8 &Byte : Image) {
    Seed = Seed * 1103515245 + 12345;
    Byte = (UINT8)(Seed >> 16);
  }

  Put<UINT16> (Image, 0, 0x5A4D);
  Put<UINT32> (Image, 0x3C, 0x40);
  Put<UINT32> (Image, 0x40, 0x00004550);
  Put<UINT16> (Image, 0x44, 0x8664);
  Put<UINT16> (Image, 0x46, 2);
  Put<UINT16> (Image, 0x54, (UINT16)Form.OptionalSize);
  Put<UINT16> (Image, kOptional, Form.Magic);
  Put<UINT32> (Image, kOptional + 60, kHeadersSize);
  Put<UINT32> (Image, Form.DirectoryCount, 16);
  Put<UINT64> (Image, Form.SecurityEntry, 0);
  const size_t Sections = kOptional + Form.OptionalSize;
  Put<UINT32> (Image, Sections + 16, 0x100);
  Put<UINT32> (Image, Sections + 20, 0x400);
  Put<UINT32> (Image, Sections + 40 + 16, 0x200);
  Put<UINT32> (Image, Sections + 40 + 20, 0x200);
  return Image;
}

// What sbsign does: the certificate table appended, its directory entry set,
// the checksum rewritten.
Bytes
Signed (const Bytes &Unsigned, const PeForm &Form)
{
  Bytes Image = Unsigned;
  Image.resize (Unsigned.size () + kCertificate, 0xC3);
  Put<UINT32> (Image, Form.SecurityEntry, (UINT32)Unsigned.size ());
  Put<UINT32> (Image, Form.SecurityEntry + 4, kCertificate);
  Put<UINT32> (Image, Form.CheckSum, 0x1234ABCD);
  return Image;
}

// The bytes hashed, written out by hand from the layout: headers around the
// two skipped fields, the sections by file offset, the extra data.
Bytes
HashedBytes (const Bytes &Image, const PeForm &Form)
{
  const std::pair<size_t, size_t> Spans[] = {
    { 0, Form.CheckSum },
    { Form.CheckSum + 4, Form.SecurityEntry },
    { Form.SecurityEntry + 8, kHeadersSize },
    { 0x200, 0x400 },
    { 0x400, 0x500 },
    { kExtra, kUnsignedSize },
  };
  Bytes Hashed;
  for (const auto &[Begin, End] : Spans) {
    Hashed.insert (Hashed.end (), Image.data () + Begin, Image.data () + End);
  }

  return Hashed;
}

Sha256Digest
ExpectedDigest (const Bytes &Image, const PeForm &Form)
{
  const Bytes  Hashed = HashedBytes (Image, Form);
  Sha256Digest Digest;
  SHA256 (Hashed.data (), Hashed.size (), Digest.data ());
  return Digest;
}

// Each bank's hash of those bytes, as text, in the log's order.
std::vector<std::string>
ExpectedBankDigests (const Bytes &Image, const PeForm &Form)
{
  const Bytes Hashed = HashedBytes (Image, Form);
  Bytes       Sha1Of (20), Sha384Of (48), Sha512Of (64);
  SHA1 (Hashed.data (), Hashed.size (), Sha1Of.data ());
  SHA384 (Hashed.data (), Hashed.size (), Sha384Of.data ());
  SHA512 (Hashed.data (), Hashed.size (), Sha512Of.data ());
  return { Measure::DigestText (Sha1Of), Measure::DigestText (ExpectedDigest (Image, Form)),
           Measure::DigestText (Sha384Of), Measure::DigestText (Sha512Of) };
}

Sha256Digest
DigestOf (const Bytes &Image)
{
  Sha256Digest Digest {};
  std::string  Error;
  EXPECT_TRUE (Measure::AuthenticodeSha256 (Image, &Digest, &Error)) << Error;
  return Digest;
}

TEST (AuthenticodeDigest, SignedAndUnsignedHashAsLaidOut)
{
  for (const PeForm &Form : kForms) {
    SCOPED_TRACE (Form.Name);
    const Bytes Unsigned = UnsignedImage (Form);
    EXPECT_EQ (DigestOf (Unsigned), ExpectedDigest (Unsigned, Form));
    EXPECT_EQ (DigestOf (Signed (Unsigned, Form)), ExpectedDigest (Unsigned, Form));
  }
}

// One byte changed anywhere that is hashed gives another digest: the edges
// of every hashed span, in a signed image.
TEST (AuthenticodeDigest, EveryHashedSpanCounts)
{
  for (const PeForm &Form : kForms) {
    const Bytes        Image  = Signed (UnsignedImage (Form), Form);
    const Sha256Digest Digest = DigestOf (Image);
    // Not the fields that say what is hashed (SizeOfHeaders just before the
    // checksum, the section table): changing those moves the spans.
    const size_t Offsets[] = { 0x2,
                               Form.CheckSum - 5,
                               Form.CheckSum + 4,
                               Form.SecurityEntry - 1,
                               Form.SecurityEntry + 8,
                               kHeadersSize - 1,
                               0x200,
                               0x3FF,
                               0x400,
                               0x4FF,
                               kExtra,
                               kUnsignedSize - 1 };
    for (const size_t Offset : Offsets) {
      SCOPED_TRACE (std::string (Form.Name) + " offset " + FirmwareImage::HexText (Offset));
      Bytes Changed = Image;
      Changed[Offset] ^= 0x01;
      EXPECT_NE (DigestOf (Changed), Digest);
    }

    // The certificate's own bytes are not hashed: a signature over the
    // image could not cover itself.
    Bytes OtherSignature = Image;
    OtherSignature[kUnsignedSize + 7] ^= 0x01;
    EXPECT_EQ (DigestOf (OtherSignature), Digest) << Form.Name;
  }
}

TEST (AuthenticodeDigest, RefusesMalformedImages)
{
  const PeForm &Form     = kForms[0];
  const size_t  Sections = kOptional + Form.OptionalSize;
  struct Case {
    const char *Name;
    void (*Break) (Bytes &Image, const PeForm &Form, size_t Sections);
    const char *Says;
  };
  const Case Cases[] = {
    { "no MZ", [] (Bytes &I, const PeForm &, size_t) { I[0] = 'X'; }, "no DOS header" },
    { "PE offset beyond the end", [] (Bytes &I, const PeForm &, size_t) { Put<UINT32> (I, 0x3C, 0x10000); },
      "beyond the file's end" },
    { "no PE signature", [] (Bytes &I, const PeForm &, size_t) { I[0x41] = 'X'; }, "no \"PE\" signature" },
    { "unknown magic", [] (Bytes &I, const PeForm &, size_t) { Put<UINT16> (I, kOptional, 0x107); }, "neither PE32" },
    { "optional header beyond the end", [] (Bytes &I, const PeForm &, size_t) { Put<UINT16> (I, 0x54, 0xF000); },
      "optional header" },
    { "too many directories", [] (Bytes &I, const PeForm &F, size_t) { Put<UINT32> (I, F.DirectoryCount, 17); },
      "data directories" },
    { "section table beyond SizeOfHeaders",
      [] (Bytes &I, const PeForm &, size_t) { Put<UINT32> (I, kOptional + 60, 0x100); }, "SizeOfHeaders" },
    { "section beyond the end", [] (Bytes &I, const PeForm &, size_t S) { Put<UINT32> (I, S + 16, 0x1000); },
      "section 0's raw data" },
    { "certificate beyond the end",
      [] (Bytes &I, const PeForm &F, size_t) { Put<UINT32> (I, F.SecurityEntry + 4, 0x31); }, "certificate table at" },
    { "certificate over the sections",
      [] (Bytes &I, const PeForm &F, size_t) {
        Put<UINT32> (I, F.SecurityEntry, 0x4F0);
        Put<UINT32> (I, F.SecurityEntry + 4, 0x50);
      },
      "overlaps the sections" },
  };
  for (const Case &Item : Cases) {
    SCOPED_TRACE (Item.Name);
    Bytes Image = Signed (UnsignedImage (Form), Form);
    Item.Break (Image, Form, Sections);
    Sha256Digest Digest {};
    std::string  Error;
    EXPECT_FALSE (Measure::AuthenticodeSha256 (Image, &Digest, &Error));
    EXPECT_NE (Error.find (Item.Says), std::string::npos) << Error;
    EXPECT_EQ (Digest, Sha256Digest {});
  }

  // Too short for a DOS header at all.
  Sha256Digest Digest {};
  std::string  Error;
  EXPECT_FALSE (Measure::AuthenticodeSha256 (Bytes { 'M', 'Z' }, &Digest, &Error));
}

// Every bank the firmware logs, by default; --bank chooses, repeated or
// joined by ',', and the lines keep the log's order whatever the order asked.
TEST (MeasureCommand, GivesEachBankInTheLogsOrder)
{
  char Template[] = "/tmp/MeasureTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           Path     = Dir / "plain.efi";
  const Bytes                 Unsigned = UnsignedImage (kForms[0]);
  std::string                 Output, Error;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Path, Unsigned, &Error)) << Error;
  const std::vector<std::string> Digests  = ExpectedBankDigests (Unsigned, kForms[0]);
  const char *const              Hashes[] = { "SHA-1", "SHA-256", "SHA-384", "SHA-512" };
  auto                           Lines    = [&] (std::initializer_list<int> Banks) {
    std::string Text;
    for (const int Bank : Banks) {
      Text += Path + ": PE Authenticode " + Hashes[Bank] + " " + Digests[(size_t)Bank] + "\n";
    }

    return Text;
  };

  const struct {
    std::vector<std::string> Banks;
    std::string              Lines;
  } Cases[] = {
    { {}, Lines ({ 0, 1, 2, 3 }) },
    { { "--bank", "sha384" }, Lines ({ 2 }) },
    { { "--bank", "sha512,SHA1", "--bank", "sha256" }, Lines ({ 0, 1, 3 }) },
    { { "--bank", "sha256,sha256" }, Lines ({ 1 }) },
  };
  for (const auto &Case : Cases) {
    std::vector<std::string> Args = Case.Banks;
    Args.insert (Args.end (), { "--pe", Path });
    Output.clear ();
    EXPECT_EQ (Measure::RunMeasure (Args, &Output, &Error), 0) << Error;
    EXPECT_EQ (Output, Case.Lines);
  }

  // --json: one member per bank given, named as the TPM's tools name banks.
  EXPECT_EQ (Measure::RunMeasure ({ "--json", "--bank", "sha512,sha1", "--pe", Path }, &Output, &Error), 0) << Error;
  EXPECT_NE (Output.find ("\"digests\":{\"sha1\":\"" + Digests[0] + "\",\"sha512\":\"" + Digests[3] + "\"}"),
             std::string::npos)
    << Output;

  std::filesystem::remove_all (Dir);
}

TEST (MeasureCommand, PrintsEachFileInOrderOrNothing)
{
  char Template[] = "/tmp/MeasureTest.XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  const std::filesystem::path Dir (Template);
  const std::string           Plain = Dir / "plain.efi", SignedPath = Dir / "signed.efi", Junk = Dir / "junk.efi";
  const Bytes                 Unsigned = UnsignedImage (kForms[0]);
  std::string                 Output;
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Plain, Unsigned, &Output));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (SignedPath, Signed (Unsigned, kForms[0]), &Output));
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Junk, Bytes (0x200, 0), &Output));

  const std::string Hex        = Measure::DigestText (ExpectedDigest (Unsigned, kForms[0]));
  const std::string PlainLine  = Plain + ": PE Authenticode SHA-256 " + Hex + "\n";
  const std::string SignedLine = SignedPath + ": PE Authenticode SHA-256 " + Hex + "\n";
  std::string       Error;
  EXPECT_EQ (Measure::RunMeasure ({ "--bank", "sha256", "--pe", Plain, "--pe", SignedPath }, &Output, &Error), 0)
    << Error;
  EXPECT_EQ (Output, PlainLine + SignedLine);
  EXPECT_EQ (Error, "");
  EXPECT_EQ (Measure::RunMeasure ({ "--pe", SignedPath, "--dxe-base", "0x800000", "--pe", Plain, "--bank", "sha256" },
                                  &Output, &Error),
             0);
  EXPECT_EQ (Output, SignedLine + PlainLine);

  // Files are taken in the order given across --pe and --firmware, not
  // option by option: the first one that fails is the one reported.
  const std::string Blank = Dir / "blank.fd";
  ASSERT_TRUE (FirmwareImage::WriteFileAtomically (Blank, Bytes (0x1000, 0xFF), &Output));
  const struct {
    std::vector<std::string> Args;
    std::string              Reported;
  } Orders[] = {
    { { "--pe", Plain, "--firmware", Blank, "--pe", Junk }, Blank + ": " },
    { { "--pe", Plain, "--pe", Junk, "--firmware", Blank }, Junk + ": " },
    { { "--firmware", Blank, "--dxe-base", "0x800000", "--pe", Junk }, Blank + ": " },
  };
  for (const auto &Order : Orders) {
    Output.clear ();
    EXPECT_EQ (Measure::RunMeasure (Order.Args, &Output, &Error), 1) << Order.Reported;
    EXPECT_EQ (Error.rfind (Order.Reported, 0), 0u) << Error;
    EXPECT_EQ (Output, "");
  }

  // One bad file: nothing but the reason.
  Output.clear ();
  EXPECT_EQ (Measure::RunMeasure ({ "--pe", Plain, "--pe", Junk }, &Output, &Error), 1);
  EXPECT_EQ (Output, "");
  EXPECT_EQ (Error, Junk + ": not a PE image: no DOS header (\"MZ\")");
  EXPECT_EQ (Measure::RunMeasure ({ "--firmware", Plain }, &Output, &Error), 1);
  EXPECT_EQ (Error.rfind (Plain + ": ", 0), 0u) << Error;
  EXPECT_EQ (Measure::RunMeasure ({ "--pe", (Dir / "missing.efi").string () }, &Output, &Error), 1);
  EXPECT_NE (Error.find ("missing.efi"), std::string::npos) << Error;
  EXPECT_EQ (Output, "");

  struct Usage {
    std::vector<std::string> Args;
    const char              *Says;
  };
  const Usage Usages[] = {
    { {}, "give at least one --pe or --firmware; usage: Measure " },
    { { "--pe" }, "--pe needs a value" },
    { { "--pe", Plain, "--firmware" }, "--firmware needs a value" },
    { { "--dxe-base", "0x9z", "--pe", Plain }, "--dxe-base 0x9z is not an address" },
    { { "--dxe-base", "-1", "--pe", Plain }, "--dxe-base -1 is not an address" },
    { { "--dxe-base", "0x900000" }, "give at least one --pe or --firmware" },
    { { "--dxe-base", "1", "--dxe-base", "2", "--pe", Plain }, "--dxe-base given twice" },
    { { "--pe", Plain, Plain }, "unexpected argument '" },
    { { "--pe", Plain, "--pee", Plain }, "unknown option '--pee'" },
    { { "--bank", "sha256,md5", "--pe", Plain }, "--bank sha256,md5: 'md5' is no PCR bank" },
    { { "--bank", "sha256,", "--pe", Plain }, "--bank sha256,: '' is no PCR bank" },
    { { "--bank", "SHA-256", "--pe", Plain }, "--bank SHA-256: 'SHA-256' is no PCR bank" },
    { { "--bank", "sha1" }, "give at least one --pe or --firmware" },
  };
  for (const Usage &Item : Usages) {
    Output.clear ();
    EXPECT_EQ (Measure::RunMeasure (Item.Args, &Output, &Error), 2) << Item.Says;
    EXPECT_EQ (Error.find (Item.Says), 0u) << Error;
    EXPECT_EQ (Output, "");
  }

  std::filesystem::remove_all (Dir);
}

}  // namespace
