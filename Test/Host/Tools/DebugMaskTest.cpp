// The DebugMask Shell tool over the fake boot services: each run frees the
// buffers it was handed (LocateHandleBuffer's, a volume's user-interface
// section) exactly once, after their last use, on the error paths too; a
// module is listed and taken by its name or its handle value; the words as
// the Shell hands them over.
#include <gtest/gtest.h>

#include <Protocol/DebugMask.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/ShellParameters.h>
#include <ExpectedGuids.h>

#include "DebugMask.h"

#include <QuorlaneVersion.h>
#include "Fake/FakeBootServices.h"
#include "Sim/Cmos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const EFI_GUID kDebugMaskGuid       = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;
const EFI_GUID kShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
const EFI_GUID kFv2Guid             = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;

// A device path of one node and the end node.
std::vector<UINT8>
PathOf (UINT8 SubType, const std::vector<UINT8> &Body)
{
  const size_t       Length = 4 + Body.size ();
  std::vector<UINT8> Path (Length + 4);
  Path[0] = MEDIA_DEVICE_PATH;
  Path[1] = SubType;
  Path[2] = (UINT8)Length;
  Path[3] = (UINT8)(Length >> 8);
  std::copy (Body.begin (), Body.end (), Path.begin () + 4);
  Path[Length]     = END_DEVICE_PATH_TYPE;
  Path[Length + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path[Length + 2] = 4;
  return Path;
}

std::vector<UINT8>
Ucs2 (const std::u16string &Text)
{
  std::vector<UINT8> Bytes;
  for (char16_t Char : Text + u'\0') {
    Bytes.push_back ((UINT8)Char);
    Bytes.push_back ((UINT8)(Char >> 8));
  }

  return Bytes;
}

// A firmware volume whose files carry user-interface sections; ReadSection
// hands each out in pool memory, as the DXE core does.
struct Volume {
  EFI_FIRMWARE_VOLUME2_PROTOCOL        Protocol {};
  Fake::BootServices                  *Bs = nullptr;
  std::map<UINT32, std::vector<UINT8>> UiNames;  // by the GUID's first word
  unsigned                             Reads = 0;

  static EFI_STATUS EFIAPI ReadSection (CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid,
                                        EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                        UINTN *BufferSize, UINT32 *AuthenticationStatus)
  {
    auto *Self = reinterpret_cast<Volume *> (const_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *> (This));
    Self->Reads++;
    auto Found = Self->UiNames.find (NameGuid->Data1);
    if (SectionType != EFI_SECTION_USER_INTERFACE || SectionInstance != 0 || Found == Self->UiNames.end () ||
        *Buffer != nullptr)
    {
      return EFI_NOT_FOUND;
    }

    *Buffer               = Self->Bs->AllocatePoolCopy (Found->second.data (), Found->second.size ());
    *BufferSize           = Found->second.size ();
    *AuthenticationStatus = 0;
    return EFI_SUCCESS;
  }
};

// A module's debug mask protocol: the mask it keeps.
struct MaskModule {
  EFI_DEBUG_MASK_PROTOCOL Protocol { 1, Get, Set };
  UINTN                   Mask = 0x80000046;

  static EFI_STATUS EFIAPI Get (EFI_DEBUG_MASK_PROTOCOL *This, UINTN *Current)
  {
    *Current = reinterpret_cast<MaskModule *> (This)->Mask;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Set (EFI_DEBUG_MASK_PROTOCOL *This, UINTN New)
  {
    reinterpret_cast<MaskModule *> (This)->Mask = New;
    return EFI_SUCCESS;
  }
};

// ConOut, kept as narrow text.
std::string gConsole;

EFI_STATUS EFIAPI
RecordOutput (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text)
{
  (void)This;
  for (; *Text != 0; Text++) {
    gConsole += (char)*Text;
  }

  return EFI_SUCCESS;
}

// One run of the command as the Shell starts it: a board whose CMOS holds
// the next boot's settings (the listing shows them), the fake boot
// services with ConOut recorded, and the words on the image's shell
// parameters. The services hold pointers into it, so it stays in place.
struct ShellRun {
  Sim::Platform                   Board;
  Sim::Cmos                       Cmos { Board };
  Fake::BootServices              Bs;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut {};
  std::vector<CHAR16 *>           Argv { (CHAR16 *)u"DebugMask" };
  EFI_SHELL_PARAMETERS_PROTOCOL   Parameters {};
  EFI_HANDLE                      Image = nullptr;

  explicit ShellRun (const std::vector<const char16_t *> &Args)
  {
    gConsole.clear ();
    ConOut.OutputString       = RecordOutput;
    Bs.SystemTable ()->ConOut = &ConOut;
    for (const char16_t *Arg : Args) {
      Argv.push_back ((CHAR16 *)Arg);
    }

    Parameters = { Argv.data (), Argv.size (), nullptr, nullptr, nullptr };
    Image      = Bs.CreateImageHandle ();
  }

  ShellRun (const ShellRun &)            = delete;
  ShellRun &operator= (const ShellRun &) = delete;

  EFI_STATUS InstallParameters () { return Bs.Install (&Image, kShellParametersGuid, &Parameters); }

  EFI_STATUS Start () { return DebugMaskEntry (Image, Bs.SystemTable ()); }

  UINT32 CmosLevel () const
  {
    return (UINT32)Cmos.Bytes[0x7A] | (UINT32)Cmos.Bytes[0x7B] << 8 | (UINT32)Cmos.Bytes[0x7C] << 16 |
           (UINT32)Cmos.Bytes[0x7D] << 24;
  }
};

struct Case {
  const char                   *Name;
  std::vector<const char16_t *> Args;  // after the command name
  unsigned                      Modules;
  Fake::Service                 Fail;  // fails with FailWith after FailSkip calls
  unsigned                      FailSkip;
  EFI_STATUS                    FailWith;  // EFI_SUCCESS: nothing fails
  EFI_STATUS                    Status;
  unsigned                      Locates;  // successful LocateHandleBuffer calls
  const char                   *Printed;
};

TEST (DebugMaskHandleList, EveryBufferHandedOutIsFreedOnceAfterItsLastUse)
{
  // HandleProtocol's first call is the tool's own, for its shell parameters.
  const Case Cases[] = {
    { "list", {}, 2, {}, 0, EFI_SUCCESS, EFI_SUCCESS, 1, "\r\nB.efi  Handle " },
    { "set", { u"b", u"0x7" }, 2, {}, 0, EFI_SUCCESS, EFI_SUCCESS, 1, "B.efi  Handle " },
    { "set, name not listed", { u"C", u"0x7" }, 2, {}, 0, EFI_SUCCESS, EFI_NOT_FOUND, 1, "no module 'C'" },
    { "list, HandleProtocol fails",
      {},
      2,
      Fake::Service::HandleProtocol,
      1,
      EFI_DEVICE_ERROR,
      EFI_DEVICE_ERROR,
      1,
      "HandleProtocol failed" },
    { "list, no module", {}, 0, {}, 0, EFI_SUCCESS, EFI_NOT_STARTED, 0, "no handle carries" },
    { "list, LocateHandleBuffer fails",
      {},
      2,
      Fake::Service::LocateHandleBuffer,
      0,
      EFI_OUT_OF_RESOURCES,
      EFI_OUT_OF_RESOURCES,
      0,
      "LocateHandleBuffer failed" },
    { "set, bad number", { u"A", u"0zz" }, 2, {}, 0, EFI_SUCCESS, EFI_INVALID_PARAMETER, 0, "bad mask '0zz'" },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    ShellRun            Run { C.Args };
    Fake::BootServices &Bs = Run.Bs;
    ASSERT_EQ (Run.InstallParameters (), EFI_SUCCESS);

    MaskModule               Modules[2];
    const std::vector<UINT8> Paths[] = { PathOf (MEDIA_FILEPATH_DP, Ucs2 (u"\\A.efi")),
                                         PathOf (MEDIA_FILEPATH_DP, Ucs2 (u"\\B.efi")) };
    for (unsigned Index = 0; Index < C.Modules; Index++) {
      EFI_HANDLE Handle                 = Bs.CreateImageHandle ();
      Bs.LoadedImage (Handle)->FilePath = (EFI_DEVICE_PATH_PROTOCOL *)Paths[Index].data ();
      ASSERT_EQ (Bs.Install (&Handle, kDebugMaskGuid, &Modules[Index].Protocol), EFI_SUCCESS);
    }

    if (C.FailWith != EFI_SUCCESS) {
      Bs.FailNext (C.Fail, C.FailWith, C.FailSkip);
    }

    EXPECT_EQ (Run.Start (), C.Status);
    EXPECT_NE (gConsole.find (C.Printed), std::string::npos) << gConsole;

    unsigned Located = 0;
    for (const Fake::Call &Call : Bs.Calls) {
      Located += (Call.Which == Fake::Service::LocateHandleBuffer && Call.Result == EFI_SUCCESS) ? 1 : 0;
    }

    EXPECT_EQ (Located, C.Locates);
    EXPECT_EQ (Bs.CallCount (Fake::Service::FreePool), C.Locates);
    EXPECT_EQ (Bs.PoolBuffersHeld (), 0u);
    if (C.Locates != 0) {
      // Freed last: nothing goes through the list after its buffer is gone.
      EXPECT_EQ (Bs.Calls.back ().Which, Fake::Service::FreePool);
      EXPECT_EQ (Bs.Calls.back ().Result, EFI_SUCCESS);
    }

    if (C.Status == EFI_SUCCESS && !C.Args.empty ()) {
      EXPECT_EQ (Modules[1].Mask, 7u);
      EXPECT_EQ (Modules[0].Mask, 0x80000046u);
    }
  }
}

// The command as the Shell runs it: its words go through the tool's own
// dispatch (DebugMaskEntry over shell parameters), so a word with a dash
// first is an option, never a handle: -LEVEL and -verbose get the usage and
// Invalid Parameter (%lasterror% 0x2), as the usage line promises, and so
// does a value the tool does not take, as the Shell's own commands do; -?
// (which OVMF's Shell answers from DebugMask.man before the tool runs) the
// version and usage. Nothing is set on a refusal: neither a module's mask nor CMOS.
TEST (DebugMaskCommand, WordsAsTheShellHandsThemOver)
{
  struct {
    std::vector<const char16_t *> Args;
    EFI_STATUS                    Status;
    std::vector<const char *>     Printed;
    UINT32                        CmosLevel;  // 0x7A..0x7D afterwards
  } const Cases[] = {
    { { u"-LEVEL", u"5" }, EFI_INVALID_PARAMETER, { "usage: DebugMask " }, 0 },
    { { u"-verbose", u"1" }, EFI_INVALID_PARAMETER, { "usage: DebugMask " }, 0 },
    { { u"-Level", u"5", u"-baud", u"9600" }, EFI_INVALID_PARAMETER, { "usage: DebugMask " }, 0 },
    { { u"-x" },
      EFI_INVALID_PARAMETER,
      { "usage: DebugMask [<module> <mask>] | [-level <level>] [-baud <rate>] | -?\r\n" },
      0 },
    { { u"-?", u"0" }, EFI_INVALID_PARAMETER, { "usage: DebugMask " }, 0 },
    { { u"-?" },
      EFI_SUCCESS,
      { "DebugMask " QUORLANE_VERSION_STRING ": ", "\r\nusage: DebugMask ",
        "\r\nlevel names (any case): ERROR, INIT, WARN" },
      0 },
    { { u"-level", u"ERROR,WARN,INFO" },
      EFI_SUCCESS,
      { "Next boot: level 0x80000042 (ERROR WARN INFO)  baud 115200\r\n" },
      0x80000042 },
    { { u"-level", u"0x00000200" }, EFI_SUCCESS, { "Next boot: level 0x00000200  baud 115200\r\n" }, 0x200 },
    // The refusals below are longer than one formatting buffer: each must arrive whole.
    { { u"-level", u"ERROR,NOISE" },
      EFI_INVALID_PARAMETER,
      { "DebugMask: bad level 'ERROR,NOISE': not a number, nor level names joined by ',' or '|': give ERROR, INIT, "
        "WARN, LOAD, FS,"
        " POOL, PAGE, INFO, DISPATCH, VARIABLE, BM, BLKIO, NET, UNDI, LOADFILE, EVENT, GCD, CACHE, VERBOSE (any "
        "case)\r\n" },
      0 },
    { { u"-level", u"ERROR,NOISENOISENOISENOISENOISENOISENOISENOISE" },
      EFI_INVALID_PARAMETER,
      { "DebugMask: bad level 'ERROR,NOISENOISENOISENOISENOISENOISENOIS': not a number, nor level names joined by ',' "
        "or '|': give"
        " ERROR, INIT, WARN, LOAD, FS, POOL, PAGE, INFO, DISPATCH, VARIABLE, BM, BLKIO, NET, UNDI, LOADFILE, EVENT, "
        "GCD, CACHE,"
        " VERBOSE (any case)\r\n" },
      0 },
    { {},
      EFI_SUCCESS,
      { "(unnamed)  Handle ", "  mask 0x80000046 (ERROR WARN LOAD INFO)\r\n",
        "Next boot: level 0x00000000  baud 115200\r\n" },
      0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (
      testing::PrintToString (Case.Args.empty () ? std::string () : std::string (Case.Args[0], Case.Args[0] + 2)));
    ShellRun Run { Case.Args };
    ASSERT_EQ (Run.InstallParameters (), EFI_SUCCESS);
    MaskModule Module;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ (Run.Bs.Install (&Handle, kDebugMaskGuid, &Module.Protocol), EFI_SUCCESS);

    EXPECT_EQ (Run.Start (), Case.Status);
    for (const char *Text : Case.Printed) {
      EXPECT_NE (gConsole.find (Text), std::string::npos) << Text << " in\n" << gConsole;
    }

    EXPECT_EQ (Module.Mask, 0x80000046u);
    EXPECT_EQ (Run.CmosLevel (), Case.CmosLevel);
  }
}

// Modules as the firmware leaves them: one loaded from a file, two
// dispatched from a volume (their names in user-interface sections), one
// whose image tells no name (its file has no such section).
struct NamedModules {
  static constexpr unsigned kCount        = 4;
  static constexpr UINT32   kQuorlaneFile = 0x51A1, kSerialFile = 0x5E41, kHiddenFile = 0x0DD;

  MaskModule Modules[kCount];
  EFI_HANDLE Handles[kCount] = {};
  Volume     Fv;
  EFI_HANDLE FvHandle = nullptr;

  static std::vector<UINT8> FvFile (UINT32 File)
  {
    const EFI_GUID     Name = { File, 0, 0, { 0 } };
    std::vector<UINT8> Body (sizeof (Name));
    std::memcpy (Body.data (), &Name, sizeof (Name));
    return PathOf (MEDIA_PIWG_FW_FILE_DP, Body);
  }

  const std::vector<UINT8> Paths[kCount] = {
    PathOf (MEDIA_FILEPATH_DP, Ucs2 (u"\\EFI\\Tools\\Quorlane.efi")),
    FvFile (kQuorlaneFile),
    FvFile (kSerialFile),
    FvFile (kHiddenFile),
  };
  static constexpr const char *kNames[kCount] = { "Quorlane.efi", "Quorlane", "SerialDxe", "(unnamed)" };

  explicit NamedModules (Fake::BootServices &Bs)
  {
    Fv.Bs                     = &Bs;
    Fv.Protocol.ReadSection   = Volume::ReadSection;
    Fv.UiNames[kQuorlaneFile] = Ucs2 (u"Quorlane");
    Fv.UiNames[kSerialFile]   = Ucs2 (u"SerialDxe");
    EXPECT_EQ (Bs.Install (&FvHandle, kFv2Guid, &Fv.Protocol), EFI_SUCCESS);
    for (unsigned Index = 0; Index < kCount; Index++) {
      Handles[Index]                                = Bs.CreateImageHandle ();
      Bs.LoadedImage (Handles[Index])->FilePath     = (EFI_DEVICE_PATH_PROTOCOL *)Paths[Index].data ();
      Bs.LoadedImage (Handles[Index])->DeviceHandle = Index == 0 ? nullptr : FvHandle;
      EXPECT_EQ (Bs.Install (&Handles[Index], kDebugMaskGuid, &Modules[Index].Protocol), EFI_SUCCESS);
    }
  }

  std::string Line (unsigned Index, const char *Mask) const
  {
    std::ostringstream Text;
    Text << kNames[Index] << "  Handle " << std::uppercase << std::hex << (UINT64)(UINTN)Handles[Index] << "  mask "
         << Mask << "\r\n";
    return Text.str ();
  }
};

// Every module by name with its handle value, in the firmware's order; no
// numbering of the tool's own.
TEST (DebugMaskModules, ListedByNameWithTheirHandleValues)
{
  ShellRun Run { {} };
  ASSERT_EQ (Run.InstallParameters (), EFI_SUCCESS);
  NamedModules Board { Run.Bs };
  EXPECT_EQ (Run.Start (), EFI_SUCCESS);
  std::string Expected;
  for (unsigned Index = 0; Index < NamedModules::kCount; Index++) {
    Expected += Board.Line (Index, "0x80000046 (ERROR WARN LOAD INFO)");
  }

  EXPECT_EQ (gConsole, Expected + "Next boot: level 0x00000000  baud 115200\r\n");
  EXPECT_EQ (Board.Fv.Reads, 3u);  // one per dispatched module
  EXPECT_EQ (Run.Bs.PoolBuffersHeld (), 0u);
}

// A module is taken by its name (any case, an image file's ".efi" optional)
// or its handle value; a name two modules answer to is refused, and so is a
// number that is none of the handle values (the Shell's dh numbers are).
// The mask is a number or level names. Only the module named changes.
TEST (DebugMaskModules, TakenByNameOrHandleValue)
{
  struct {
    const char     *Name;
    int             HandleOf;  // >= 0: the word is that module's handle value ("0x" first when Word is "0x")
    const char16_t *Word;
    const char16_t *Mask;
    EFI_STATUS      Status;
    int             Set;  // the module whose mask changes; -1: none
    UINT64          Kept;
    const char     *Printed;
  } const Cases[] = {
    { "dispatched module by name, any case", -1, u"serialdxe", u"ERROR,WARN", EFI_SUCCESS, 2, 0x80000002,
      "0x80000002 (ERROR WARN)" },
    { "file name with .efi", -1, u"QUORLANE.EFI", u"0x40", EFI_SUCCESS, 0, 0x40, "0x00000040 (INFO)" },
    { "a name two modules answer to", -1, u"Quorlane", u"0x40", EFI_INVALID_PARAMETER, -1, 0,
      "DebugMask: 'Quorlane' names 2 modules: give the handle value of one\r\n" },
    { "handle value", 1, u"", u"7", EFI_SUCCESS, 1, 7, "0x00000007 (INIT WARN LOAD)" },
    { "0x and the unnamed module's handle value", 3, u"0x", u"VERBOSE|ERROR", EFI_SUCCESS, 3, 0x80400000,
      "0x80400000 (ERROR VERBOSE)" },
    { "a dh number", -1, u"45", u"0x7", EFI_NOT_FOUND, -1, 0,
      "DebugMask: no module '45': give a name or handle value as DebugMask lists them\r\n" },
    { "an unknown level name", -1, u"SerialDxe", u"ERROR,NOISE", EFI_INVALID_PARAMETER, -1, 0,
      "DebugMask: bad mask 'ERROR,NOISE': not a number, nor level names joined by ',' or '|': give ERROR, INIT," },
    { "no number", -1, u"SerialDxe", u"0xZZ", EFI_INVALID_PARAMETER, -1, 0, "DebugMask: bad mask '0xZZ': give " },
    { "wider than 64 bits", -1, u"SerialDxe", u"0x10000000000000000", EFI_INVALID_PARAMETER, -1, 0,
      "DebugMask: bad mask '0x10000000000000000'" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    ShellRun Run { { u"", Case.Mask } };
    ASSERT_EQ (Run.InstallParameters (), EFI_SUCCESS);
    NamedModules   Board { Run.Bs };
    std::u16string Word = Case.Word;
    if (Case.HandleOf >= 0) {
      char Hex[24];
      std::snprintf (Hex, sizeof (Hex), "%llX", (unsigned long long)(UINTN)Board.Handles[Case.HandleOf]);
      Word.append (Hex, Hex + std::strlen (Hex));
    }

    Run.Argv[1] = (CHAR16 *)Word.c_str ();

    EXPECT_EQ (Run.Start (), Case.Status);
    if (Case.Set >= 0) {
      EXPECT_EQ (gConsole, Board.Line ((unsigned)Case.Set, Case.Printed));
    } else {
      EXPECT_NE (gConsole.find (Case.Printed), std::string::npos) << gConsole;
    }

    for (int Index = 0; Index < (int)NamedModules::kCount; Index++) {
      EXPECT_EQ (Board.Modules[Index].Mask, Index == Case.Set ? Case.Kept : 0x80000046u) << "module " << Index;
    }

    EXPECT_EQ (Run.Bs.PoolBuffersHeld (), 0u);
  }
}

// What the tool prints of its own on a console of 80 columns: the usage
// (after a refusal) and the help, each line within them.
TEST (DebugMaskCommand, UsageAndHelpFitEightyColumns)
{
  for (const char16_t *Option : { u"-x", u"-?" }) {
    SCOPED_TRACE (testing::PrintToString (std::string (Option, Option + 2)));
    ShellRun Run { { Option } };
    ASSERT_EQ (Run.InstallParameters (), EFI_SUCCESS);
    Run.Start ();
    ASSERT_NE (gConsole.find ("usage: DebugMask "), std::string::npos) << gConsole;
    std::istringstream Lines (gConsole);
    for (std::string Line; std::getline (Lines, Line);) {
      EXPECT_LE (Line.size (), 80u + 1) << Line;  // the CR before each LF
    }
  }
}

}  // namespace
