/** @file
  A stand-in for the platform's HII provider, for Shell sessions under OVMF
  (whose own HII database does not publish the GUID that Quorlane looks up):
  a boot-service driver that installs a static interface under the HII source
  GUID on a new handle and stays resident, so that `load Quorlane.efi`
  afterwards finds an interface to republish.
**/
#include <Uefi.h>
#include <ExpectedGuids.h>

namespace {

// The interface content is only a tag that is easy to spot in a memory dump;
// Quorlane hands on its address and never reads it.
struct TestHiiProviderInterface {
  UINT64 Signature;
};

TestHiiProviderInterface mInterface     = { 0x5652504949485354ULL };  // "TSHIIPRV"
EFI_GUID                 mHiiSourceGuid = EXPECTED_HII_SOURCE_GUID;

}  // namespace


extern "C" EFI_STATUS EFIAPI
TestHiiProviderEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  EFI_HANDLE Handle = NULL;
  // A success keeps the image resident; an error makes the Shell's load
  // print it and unload the image again.
  return SystemTable->BootServices->InstallProtocolInterface (&Handle, &mHiiSourceGuid, EFI_NATIVE_INTERFACE,
                                                              &mInterface);
}
