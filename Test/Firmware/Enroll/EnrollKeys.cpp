/** @file
  The key enrolment application: started by the boot manager as
  \EFI\BOOT\BOOTX64.EFI on a firmware whose variable store is empty (setup
  mode), it sets db, then KEK, then PK from the authenticated variable lists
  \db.auth, \KEK.auth and \PK.auth on its own volume, and resets warm. PK goes
  last: once it is set the firmware leaves setup mode, and further writes to
  db and KEK would have to be signed by a KEK.

  After the reset the firmware enforces Secure Boot, so this application
  starts again only if it is signed with a key now in db; it then checks
  SecureBoot 1 and SetupMode 0 and ends QEMU with the verdict. The variable
  store of that machine is the enrolled store. Reports on the debugcon port
  as the QEMU test application does.
**/
#include <Guid/GlobalVariable.h>
#include <Guid/ImageAuthentication.h>
#include <Library/UefiBootServicesTableLib.h>
#include <QemuGuestLib.h>

extern "C" {
CONST CHAR8 *CONST gEfiCallerBaseName = "EnrollKeys";
}

namespace {
EFI_GUID mGlobalVariableGuid = EFI_GLOBAL_VARIABLE;
EFI_GUID mImageSecurityGuid  = EFI_IMAGE_SECURITY_DATABASE_GUID;

// Authenticated variables of the key hierarchy: non-volatile, reachable at
// boot and run time, and written only with a time-based signed descriptor.
constexpr UINT32 AuthenticatedAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS |
                                           EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
static_assert (AuthenticatedAttributes == 0x27, "NV | BS | RT | time-based authenticated write");

struct KeyVariable {
  CONST CHAR8    *What;  // the check's name
  CONST char16_t *Name;
  EFI_GUID       *Vendor;
  CONST char16_t *File;
};

// In this order: PK last.
constexpr KeyVariable mKeyVariables[] = {
  { "enrol-db", u"db", &mImageSecurityGuid, u"\\db.auth" },
  { "enrol-kek", u"KEK", &mGlobalVariableGuid, u"\\KEK.auth" },
  { "enrol-pk", u"PK", &mGlobalVariableGuid, u"\\PK.auth" },
};

BOOLEAN
Enrol (CONST KeyVariable &Key)
{
  VOID      *Data   = nullptr;
  UINTN      Size   = 0;
  EFI_STATUS Status = ReadOwnVolumeFile (Key.File, &Data, &Size);
  if (EFI_ERROR (Status)) {
    return Check (Key.What, FALSE, "reading the list: %r", Status);
  }

  Status = gST->RuntimeServices->SetVariable (reinterpret_cast<CHAR16 *> (const_cast<char16_t *> (Key.Name)),
                                              Key.Vendor, AuthenticatedAttributes, Size, Data);
  gBS->FreePool (Data);
  ReportLine ("INFO set-variable %u bytes %r", (UINT32)Size, Status);
  return Check (Key.What, !EFI_ERROR (Status), "SetVariable: %r", Status);
}

VOID
EnrolAndReset (VOID)
{
  for (CONST KeyVariable &Key : mKeyVariables) {
    if (!Enrol (Key)) {
      return;
    }
  }

  // With PK set the firmware left setup mode; a store that is still in it
  // would bring this application back after the reset, over and over.
  UINT8      SetupMode = 1;
  EFI_STATUS Status    = ReadGlobalByte (u"SetupMode", &SetupMode);
  if (!Check ("setup-mode-left", !EFI_ERROR (Status) && SetupMode == 0, "SetupMode: %r, %u", Status, SetupMode)) {
    return;
  }

  ReportLine ("INFO stage enrolled, warm reset");
  gST->RuntimeServices->ResetSystem (EfiResetWarm, EFI_SUCCESS, 0, NULL);
  Check ("warm-reset", FALSE, "ResetSystem returned");
}
}  // namespace

extern "C" EFI_STATUS EFIAPI
EnrollKeysEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);

  ReportLine ("SCENARIO enroll-keys");
  UINT8      SetupMode = 0;
  EFI_STATUS Status    = ReadGlobalByte (u"SetupMode", &SetupMode);
  if (Check ("setup-mode-read", !EFI_ERROR (Status), "SetupMode: %r", Status)) {
    if (SetupMode == 1) {
      EnrolAndReset ();
    } else {
      ReportLine ("INFO stage after-reset");
      CheckSecureBootOption ("secure-boot=1");
    }
  }

  FinishRun ();
}
