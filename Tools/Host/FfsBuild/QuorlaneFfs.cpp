#include "QuorlaneFfs.h"

#include <Quorlane.h>
#include <TestHiiProviderFile.h>

namespace FfsBuild {

DRIVER_FILE
QuorlaneDriverFile ()
{
  return { kQuorlaneFileGuid, kQuorlaneUiName, DEPENDENCY_KIND::Protocol, EFI_GUID QUORLANE_HII_SOURCE_GUID };
}

DRIVER_FILE
TestHiiProviderDriverFile ()
{
  return { EFI_GUID TEST_HII_PROVIDER_FILE_GUID, TEST_HII_PROVIDER_UI_NAME, DEPENDENCY_KIND::True, {} };
}

Bytes
DependencyExpression (const DRIVER_FILE &Driver)
{
  switch (Driver.Dependency) {
    case DEPENDENCY_KIND::Protocol:
      return DependencyPushEnd (Driver.Protocol);
    case DEPENDENCY_KIND::True:
      return DependencyTrueEnd ();
    case DEPENDENCY_KIND::None:
      break;
  }

  return {};
}

bool
BuildDriverFile (const Bytes &Image, const DRIVER_FILE &Driver, Bytes *File, std::string *Error)
{
  Bytes  Sections;
  if (!AppendSection (Sections, EFI_SECTION_PE32, Image, Error) ||
      !AppendSection (Sections, EFI_SECTION_USER_INTERFACE, UserInterfaceName (Driver.UiName), Error) ||
      (Driver.Dependency != DEPENDENCY_KIND::None &&
       !AppendSection (Sections, EFI_SECTION_DXE_DEPEX, DependencyExpression (Driver), Error)))
  {
    return false;
  }

  return BuildFile (Driver.Name, EFI_FV_FILETYPE_DRIVER, Sections, File, Error);
}

Bytes
QuorlaneDependency ()
{
  return DependencyExpression (QuorlaneDriverFile ());
}

bool
BuildQuorlaneFile (const Bytes &Image, Bytes *File, std::string *Error)
{
  return BuildDriverFile (Image, QuorlaneDriverFile (), File, Error);
}

}  // namespace FfsBuild
