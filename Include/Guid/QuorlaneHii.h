/** @file
  The two GUIDs of Quorlane's job: the platform's HII provider publishes its
  interface under the first, Quorlane installs the same pointer under the
  second.
**/
#ifndef GUID_QUORLANE_HII_H_
#define GUID_QUORLANE_HII_H_

/// The GUID under which the platform's HII provider publishes its interface.
#define QUORLANE_HII_SOURCE_GUID { 0x5542CCE1, 0xDF5C, 0x4D1B, { 0xAB, 0xCA, 0x36, 0x4F, 0x77, 0xD3, 0x99, 0xFB } }

/// The GUID under which Quorlane publishes the same interface pointer.
#define QUORLANE_HII_SECOND_GUID { 0xD7AD636E, 0xB997, 0x459B, { 0xBF, 0x3F, 0x88, 0x46, 0x89, 0x79, 0x80, 0xE1 } }

#endif  // GUID_QUORLANE_HII_H_
