#include "QuorlaneFfs.h"

#include <Quorlane.h>

namespace FfsBuild {

FirmwareImage::DRIVER_FILE
QuorlaneDriverFile ()
{
  return { kQuorlaneFileGuid, kQuorlaneUiName, FirmwareImage::DEPENDENCY_KIND::Protocol,
           EFI_GUID QUORLANE_HII_SOURCE_GUID };
}

}  // namespace FfsBuild
