// The rig itself: ordering of the trace, floating bus, fake protocol database.
#include <gtest/gtest.h>

#include <Library/IoLib.h>
#include <Library/BaseLib.h>

#include "Fake/FakeBootServices.h"
#include "Sim/SimPlatform.h"

#include <string>

namespace {
using namespace Sim;

TEST (SimPlatform, RecordsBusAccessesAndBootServiceCallsInOneTrace)
{
  Platform           Board;
  Fake::BootServices Bs;
  RegisterFile       Scratch (0x5A);
  Board.MapIo (0x80, 1, Scratch);

  EXPECT_EQ (IoRead8 (0x80), 0x5A);
  EXPECT_EQ (IoRead8 (0x81), 0xFF);  // nothing decodes 0x81: floats high
  IoWrite8 (0x80, 0x12);
  EFI_TPL Old = Bs.Table ()->RaiseTPL (TPL_HIGH_LEVEL);
  Bs.Table ()->RestoreTPL (Old);
  BOOLEAN Was = SaveAndDisableInterrupts ();
  SetInterruptState (Was);

  std::vector<Access> Expected = {
    IoR (0x80, 0x5A),
    IoR (0x81, 0xFF),
    IoW (0x80, 0x12),
    { Op::BootServiceCall, 0, 0, 0 },
    { Op::BootServiceCall, 1, 0, 0 },
    { Op::InterruptsOff, 0, 0, 0 },
    { Op::InterruptsOn, 0, 0, 0 },
  };
  EXPECT_EQ (Board.Log, Expected);
  EXPECT_EQ (Scratch.Get (0), 0x12u);
  EXPECT_EQ (Bs.CurrentTpl, (EFI_TPL)TPL_APPLICATION);
}

TEST (SimPlatform, SpinningPastTheBudgetFailsInsteadOfHanging)
{
  Platform Board;
  Board.AccessBudget = 100;
  EXPECT_THROW (
    {
      for (;;) {
        IoRead8 (0x3FD);
      }
    },
    AccessBudgetExceeded);
}

// A stray call of a service the fake does not provide must not pass
// unnoticed, even from code that ignores the status it gets back: it is
// traced like every call, and the exception fails the test that made it.
TEST (FakeBootServices, AServiceItDoesNotImplementIsTracedAndFailsTheCaller)
{
  Platform           Board;
  Fake::BootServices Bs;
  auto               StrayStall = [&] { Bs.Table ()->Stall (1); };  // status dropped, as firmware might

  try {
    StrayStall ();
    ADD_FAILURE () << "Stall returned";
  } catch (const Fake::UnsupportedService &Refused) {
    EXPECT_NE (std::string (Refused.what ()).find ("Stall"), std::string::npos) << Refused.what ();
  }

  constexpr UINT64    StallIndex = (OFFSET_OF (EFI_BOOT_SERVICES, Stall) - sizeof (EFI_TABLE_HEADER)) / sizeof (VOID *);
  std::vector<Access> Expected   = { { Op::BootServiceCall, StallIndex, 0, EFI_UNSUPPORTED } };
  EXPECT_EQ (Board.Log, Expected);
  ASSERT_EQ (Bs.Calls.size (), 1u);
  EXPECT_EQ ((UINT64)Bs.Calls[0].Which, StallIndex);
}

TEST (FakeBootServices, InstallMultipleIsAllOrNothing)
{
  Fake::BootServices Bs;
  EFI_GUID           A = { 1, 2, 3, { 4 } };
  EFI_GUID           B = { 5, 6, 7, { 8 } };
  int                X, Y;
  EFI_HANDLE         Handle = Bs.CreateImageHandle ();

  ASSERT_EQ (Bs.Install (&Handle, B, &Y), EFI_SUCCESS);
  // B is already there, so A must not stay behind either.
  EXPECT_EQ (Bs.Table ()->InstallMultipleProtocolInterfaces (&Handle, &A, &X, &B, &Y, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Bs.Interface (Handle, A), nullptr);

  EXPECT_EQ (Bs.Table ()->UninstallMultipleProtocolInterfaces (Handle, &B, &Y, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Bs.Table ()->UninstallMultipleProtocolInterfaces (Handle, &B, &Y, nullptr), EFI_INVALID_PARAMETER);
}

TEST (FakeBootServices, InjectedFailureHitsTheChosenCallOnly)
{
  Fake::BootServices Bs;
  EFI_GUID           A = { 1, 2, 3, { 4 } };
  int                X;
  VOID              *Found  = nullptr;
  EFI_HANDLE         Handle = nullptr;
  ASSERT_EQ (Bs.Install (&Handle, A, &X), EFI_SUCCESS);

  Bs.FailNext (Fake::Service::LocateProtocol, EFI_DEVICE_ERROR, 1);
  EXPECT_EQ (Bs.Table ()->LocateProtocol (&A, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ (Bs.Table ()->LocateProtocol (&A, nullptr, &Found), EFI_DEVICE_ERROR);
  EXPECT_EQ (Bs.Table ()->LocateProtocol (&A, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &X);
  EXPECT_EQ (Bs.CallCount (Fake::Service::LocateProtocol), 3u);
}

// LocateHandleBuffer's buffer is the caller's to free, once: the fake
// traces the free and stops a test that frees something else, frees twice
// or leaves a buffer behind.
TEST (FakeBootServices, LocateHandleBufferIsFreedOnceThroughFreePool)
{
  Fake::BootServices Bs;
  EFI_GUID           A = { 1, 2, 3, { 4 } };
  int                X;
  EFI_HANDLE         Handle = nullptr;
  ASSERT_EQ (Bs.Install (&Handle, A, &X), EFI_SUCCESS);

  UINTN       Count  = 0;
  EFI_HANDLE *Buffer = nullptr;
  ASSERT_EQ (Bs.Table ()->LocateHandleBuffer (ByProtocol, &A, nullptr, &Count, &Buffer), EFI_SUCCESS);
  ASSERT_EQ (Count, 1u);
  EXPECT_EQ (Buffer[0], Handle);
  EXPECT_EQ (Bs.PoolBuffersHeld (), 1u);

  EXPECT_EQ (Bs.Table ()->FreePool (Buffer), EFI_SUCCESS);
  EXPECT_EQ (Bs.PoolBuffersHeld (), 0u);
  ASSERT_FALSE (Bs.Calls.empty ());
  EXPECT_EQ (Bs.Calls.back ().Which, Fake::Service::FreePool);
  EXPECT_EQ (Bs.Calls.back ().Result, EFI_SUCCESS);

  // A miss allocates nothing.
  EFI_GUID Absent = { 9 };
  EXPECT_EQ (Bs.Table ()->LocateHandleBuffer (ByProtocol, &Absent, nullptr, &Count, &Buffer), EFI_NOT_FOUND);
  EXPECT_EQ (Bs.PoolBuffersHeld (), 0u);
}

TEST (FakeBootServicesDeathTest, WrongFreesAndLeaksStopTheTest)
{
  EFI_GUID A = { 1, 2, 3, { 4 } };
  int      X;
  auto     Locate = [&] (Fake::BootServices &Bs) {
    EFI_HANDLE Handle = nullptr;
    Bs.Install (&Handle, A, &X);
    UINTN       Count;
    EFI_HANDLE *Buffer = nullptr;
    Bs.Table ()->LocateHandleBuffer (ByProtocol, &A, nullptr, &Count, &Buffer);
    return Buffer;
  };

  EXPECT_DEATH (
    {
      Fake::BootServices Bs;
      Locate (Bs);
      Bs.Table ()->FreePool (&X);
    },
    "did not hand out");
  EXPECT_DEATH (
    {
      Fake::BootServices Bs;
      EFI_HANDLE        *Buffer = Locate (Bs);
      Bs.Table ()->FreePool (Buffer);
      Bs.Table ()->FreePool (Buffer);
    },
    "already freed");
  EXPECT_DEATH (
    {
      Fake::BootServices Bs;
      Locate (Bs);
    },
    "1 pool buffer\\(s\\) never freed");
}
}  // namespace
