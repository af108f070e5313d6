// The firmware files this tree builds: a DXE driver's file described by its
// name, user-interface name and dependency, and the two drivers FfsBuild
// knows by name (Quorlane and the stand-in HII provider).
#ifndef QUORLANE_FFS_H_
#define QUORLANE_FFS_H_

#include "FfsBuild.h"

/// The name of Quorlane's firmware file in any volume; fixed, so that a
/// platform can list, replace or remove the driver by it.
#define QUORLANE_FILE_GUID \
  { 0xA3F0949E, 0x41E0, 0x4328, { 0x8F, 0x4F, 0xB2, 0x38, 0x1B, 0xE5, 0xED, 0x77 } }

namespace FfsBuild {

inline constexpr EFI_GUID        kQuorlaneFileGuid = QUORLANE_FILE_GUID;
inline constexpr char16_t        kQuorlaneUiName[] = u"Quorlane";
inline constexpr UINT32          kTestVolumeBlockSize = 0x1000;

// When the dispatcher may start the driver: once a protocol is installed, at
// once (TRUE), or, with no dependency section, after every architectural
// protocol.
enum class DEPENDENCY_KIND { None, True, Protocol };

struct DRIVER_FILE {
  EFI_GUID           Name;
  std::u16string     UiName;
  DEPENDENCY_KIND    Dependency;
  EFI_GUID           Protocol;  // for DEPENDENCY_KIND::Protocol
};

DRIVER_FILE QuorlaneDriverFile ();        // PUSH <HII source GUID> END
DRIVER_FILE TestHiiProviderDriverFile ();  // TRUE END

// The dependency section's body; empty for DEPENDENCY_KIND::None.
Bytes DependencyExpression (const DRIVER_FILE &Driver);

// PE32 (Image), user interface, DXE dependency (unless none); in that order.
bool BuildDriverFile (const Bytes &Image, const DRIVER_FILE &Driver, Bytes *File, std::string *Error);

// PUSH <HII source GUID> END: the dispatcher starts the driver only once the
// platform's HII provider has published its interface.
Bytes QuorlaneDependency ();
bool BuildQuorlaneFile (const Bytes &Image, Bytes *File, std::string *Error);

}  // namespace FfsBuild

#endif  // QUORLANE_FFS_H_
