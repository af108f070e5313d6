/** @file
  The report channel of the bench applications in QEMU: lines on the
  debugcon port (0xE9), the end through isa-debug-exit (port 0xF4). Both
  devices are on the bench's QEMU command line (ovmf-boot.sh --debugcon).
  Linking this also supplies BaseDebugLibHook's two hooks: DEBUG messages
  are dropped, a failed assertion is reported as
    ERROR assertion <file>(<line>): <expression>
**/
#ifndef BENCH_REPORT_H_
#define BENCH_REPORT_H_

#include <Uefi.h>

/// Writes one line, formatted as PrintLib formats (at most 255 characters), then a newline.
VOID BenchReport (IN CONST CHAR8 *Format, ...);

/// Ends QEMU with exit status 33 ((0x10 << 1) | 1); does not return.
[[noreturn]] VOID BenchEnd (VOID);

#endif // BENCH_REPORT_H_
