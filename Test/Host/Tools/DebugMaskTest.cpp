// The DebugMask Shell tool's handle list over the fake boot services: each
// run frees the buffer LocateHandleBuffer handed it exactly once, after its
// last use, on the error paths too, and frees nothing it was not given.
#include <gtest/gtest.h>

#include <Protocol/DebugMask.h>
#include <Protocol/ShellParameters.h>
#include <ExpectedGuids.h>

#include "DebugMask.h"

#include <QuorlaneVersion.h>
#include "Fake/FakeBootServices.h"
#include "Sim/Cmos.h"

#include <string>
#include <vector>

namespace {

const EFI_GUID kDebugMaskGuid       = EXPECTED_DEBUG_MASK_PROTOCOL_GUID;
const EFI_GUID kShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;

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
    { "list", {}, 2, {}, 0, EFI_SUCCESS, EFI_SUCCESS, 1, "[1] Handle " },
    { "set", { u"1", u"0x7" }, 2, {}, 0, EFI_SUCCESS, EFI_SUCCESS, 1, "mask 0x00000007" },
    { "set, index not listed", { u"2", u"0x7" }, 2, {}, 0, EFI_SUCCESS, EFI_NOT_FOUND, 1, "bad handle '2'" },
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
    { "set, bad number", { u"0", u"zz" }, 2, {}, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 0, "bad number 'zz'" },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    ShellRun            Run { C.Args };
    Fake::BootServices &Bs = Run.Bs;
    ASSERT_EQ (Run.InstallParameters (), EFI_SUCCESS);

    MaskModule Modules[2];
    for (unsigned Index = 0; Index < C.Modules; Index++) {
      EFI_HANDLE Handle = nullptr;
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
// Invalid Parameter (%lasterror% 0x2), as the usage line promises, and -?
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
    // The usage and the refusals below are longer than one formatting buffer: each must arrive whole.
    { { u"-x" },
      EFI_INVALID_PARAMETER,
      { "usage: DebugMask ", "as listed; mask, level: ", "-level and -baud: CMOS, for the next boot; -?: help)\r\n" },
      0 },
    { { u"-?", u"0" }, EFI_INVALID_PARAMETER, { "usage: DebugMask " }, 0 },
    { { u"-?" },
      EFI_SUCCESS,
      { "DebugMask " QUORLANE_VERSION_STRING ": ", "\r\nusage: DebugMask ", "\r\nlevel names: ERROR, INIT, WARN" },
      0 },
    { { u"-level", u"ERROR,WARN,INFO" },
      EFI_SUCCESS,
      { "Next boot: level 0x80000042 (ERROR WARN INFO)  baud 115200\r\n" },
      0x80000042 },
    { { u"-level", u"0x00000200" }, EFI_SUCCESS, { "Next boot: level 0x00000200  baud 115200\r\n" }, 0x200 },
    { { u"-level", u"ERROR,NOISE" },
      EFI_UNSUPPORTED,
      { "DebugMask: bad level 'ERROR,NOISE': not a number, nor level names joined by ',' or '|': give ERROR, INIT, "
        "WARN, LOAD, FS,"
        " POOL, PAGE, INFO, DISPATCH, VARIABLE, BM, BLKIO, NET, UNDI, LOADFILE, EVENT, GCD, CACHE, VERBOSE (any "
        "case)\r\n" },
      0 },
    { { u"-level", u"ERROR,NOISENOISENOISENOISENOISENOISENOISENOISE" },
      EFI_UNSUPPORTED,
      { "DebugMask: bad level 'ERROR,NOISENOISENOISENOISENOISENOISENOIS': not a number, nor level names joined by ',' "
        "or '|': give"
        " ERROR, INIT, WARN, LOAD, FS, POOL, PAGE, INFO, DISPATCH, VARIABLE, BM, BLKIO, NET, UNDI, LOADFILE, EVENT, "
        "GCD, CACHE,"
        " VERBOSE (any case)\r\n" },
      0 },
    { {},
      EFI_SUCCESS,
      { "] Handle ", "  mask 0x80000046 (ERROR WARN LOAD INFO)\r\n", "Next boot: level 0x00000000  baud 115200\r\n" },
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

}  // namespace
