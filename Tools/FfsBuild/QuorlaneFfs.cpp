/*
 * Packs a driver image, its user-interface name and its dependency expression as three sections,
 * in that order, into one DRIVER file. The first section that fails ends the build before File is
 * written.
 */
#include "QuorlaneFfs.h"

#include <Quorlane.h>

namespace FfsBuild {

Bytes
QuorlaneDependency ()
{
  return DependencyPushEnd (EFI_GUID QUORLANE_HII_SOURCE_GUID);
}

bool
BuildQuorlaneFile (const Bytes &Image, Bytes *File, std::string *Error)
{
  Bytes  Sections;
  if (!AppendSection (Sections, EFI_SECTION_PE32, Image, Error) ||
      !AppendSection (Sections, EFI_SECTION_USER_INTERFACE, UserInterfaceName (kQuorlaneUiName), Error) ||
      !AppendSection (Sections, EFI_SECTION_DXE_DEPEX, QuorlaneDependency (), Error))
  {
    return false;
  }

  return BuildFile (kQuorlaneFileGuid, EFI_FV_FILETYPE_DRIVER, Sections, File, Error);
}

}  // namespace FfsBuild
