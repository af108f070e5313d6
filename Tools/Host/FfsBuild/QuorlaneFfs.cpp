/*
 * Describes Quorlane's own driver file from fixed constants, with one protocol as its dependency.
 */
#include "QuorlaneFfs.h"

#include <Quorlane.h>

namespace FfsBuild {

FirmwareImage::DriverFile
QuorlaneDriverFile ()
{
  return { kQuorlaneFileGuid, kQuorlaneUiName, FirmwareImage::DependencyKind::Protocol,
           EFI_GUID QUORLANE_HII_SOURCE_GUID };
}

}  // namespace FfsBuild
