/** @file
  The bench application's fixed build settings, read by the base libraries it
  links through FixedPcdGet*.
**/
#ifndef BENCH_APP_PCD_VALUES_H_
#define BENCH_APP_PCD_VALUES_H_

// No length limit in the string and print libraries.
#define _PCD_VALUE_PcdMaximumAsciiStringLength    0
#define _PCD_VALUE_PcdMaximumUnicodeStringLength  0

#endif // BENCH_APP_PCD_VALUES_H_
