/** @file
  The GUIDs that Quorlane promises to the firmware around it, written out
  here once for every test, apart from the driver's own headers: a test looks
  for what the driver must publish, so a wrong GUID in the driver's headers
  fails the test instead of moving with it. The build writes these as
  build/guids/expected.sh (NAME=registry form) for the test scripts.
**/
#ifndef EXPECTED_GUIDS_H_
#define EXPECTED_GUIDS_H_

/// The platform's HII provider publishes its interface under this GUID.
#define EXPECTED_HII_SOURCE_GUID { 0x5542CCE1, 0xDF5C, 0x4D1B, { 0xAB, 0xCA, 0x36, 0x4F, 0x77, 0xD3, 0x99, 0xFB } }

/// Quorlane installs the same interface pointer under this one.
#define EXPECTED_HII_SECOND_GUID { 0xD7AD636E, 0xB997, 0x459B, { 0xBF, 0x3F, 0x88, 0x46, 0x89, 0x79, 0x80, 0xE1 } }

/// The debug mask protocol on Quorlane's image handle.
#define EXPECTED_DEBUG_MASK_PROTOCOL_GUID \
  { 0x4C8A2451, 0xC207, 0x405B, { 0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41 } }

/// The GUID-extension HOB whose data begins with the 32-bit debug level.
#define EXPECTED_DEBUG_LEVEL_HOB_GUID { 0x59D1C24F, 0x50F1, 0x401A, { 0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43 } }

/// Quorlane's firmware file name, the same in every volume.
#define EXPECTED_QUORLANE_FILE_GUID   { 0xA3F0949E, 0x41E0, 0x4328, { 0x8F, 0x4F, 0xB2, 0x38, 0x1B, 0xE5, 0xED, 0x77 } }

/// The firmware file of the rig's stand-in HII provider.
#define EXPECTED_TEST_HII_PROVIDER_FILE_GUID \
  { 0x6C1B8F52, 0x3E7A, 0x4D09, { 0xA5, 0xC4, 0x2F, 0x90, 0xD7, 0xB1, 0xE3, 0x6A } }

#endif  // EXPECTED_GUIDS_H_
