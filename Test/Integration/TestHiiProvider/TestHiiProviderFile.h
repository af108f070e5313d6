/** @file
  The firmware file that carries the stand-in HII provider when it is built
  into a firmware image: its fixed name and user-interface name. FfsBuild
  packs it (FfsBuild --driver test-hii-provider) with the dependency TRUE:
  installing one interface needs nothing but the boot services, so the
  dispatcher may start it in its first pass.
**/
#ifndef TEST_HII_PROVIDER_FILE_H_
#define TEST_HII_PROVIDER_FILE_H_

/// 6C1B8F52-3E7A-4D09-A5C4-2F90D7B1E36A
#define TEST_HII_PROVIDER_FILE_GUID \
  { 0x6C1B8F52, 0x3E7A, 0x4D09, { 0xA5, 0xC4, 0x2F, 0x90, 0xD7, 0xB1, 0xE3, 0x6A } }

#define TEST_HII_PROVIDER_UI_NAME  u"TestHiiProvider"

#endif // TEST_HII_PROVIDER_FILE_H_
