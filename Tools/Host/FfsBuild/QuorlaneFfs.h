// The driver FfsBuild packs by default: Quorlane's firmware file, described
// for FirmwareImageLib's driver-file builder.
#ifndef QUORLANE_FFS_H_
#define QUORLANE_FFS_H_

#include <FirmwareImageLib.h>

/// The name of Quorlane's firmware file in any volume; fixed, so that a
/// platform can list, replace or remove the driver by it.
#define QUORLANE_FILE_GUID { 0xA3F0949E, 0x41E0, 0x4328, { 0x8F, 0x4F, 0xB2, 0x38, 0x1B, 0xE5, 0xED, 0x77 } }

namespace FfsBuild {

inline constexpr EFI_GUID kQuorlaneFileGuid    = QUORLANE_FILE_GUID;
inline constexpr char16_t kQuorlaneUiName[]    = u"Quorlane";
inline constexpr UINT32   kTestVolumeBlockSize = 0x1000;

// PUSH <HII source GUID> END: the dispatcher starts the driver only once the
// platform's HII provider has published its interface.
FirmwareImage::DriverFile QuorlaneDriverFile ();

}  // namespace FfsBuild

#endif  // QUORLANE_FFS_H_
