/** @file
  The DebugMask tool's fixed build settings, read by the base libraries it
  links through FixedPcdGet*.
**/
#ifndef DEBUG_MASK_PCD_VALUES_H_
#define DEBUG_MASK_PCD_VALUES_H_

// No length limit in the string and print libraries.
#define _PCD_VALUE_PcdMaximumAsciiStringLength    0
#define _PCD_VALUE_PcdMaximumUnicodeStringLength  0

#endif // DEBUG_MASK_PCD_VALUES_H_
