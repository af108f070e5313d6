/** @file
  Quorlane's fixed build settings. Every library linked into the module reads
  its settings from here through FixedPcdGet*.
**/
#ifndef QUORLANE_PCD_VALUES_H_
#define QUORLANE_PCD_VALUES_H_

//
// Debug library: assertions, prints, debug code, clear-memory and breakpoint
// on assertion enabled; no dead loop. The fixed level lets every message
// through, so the run-time level is the only filter.
//
// A build may give another property mask (make DEBUG_PROPERTY_MASK=0x0F: a
// board without a debugger, where the breakpoint of a failed assertion would
// stop the boot in the firmware's exception handler). The build description
// checks the value before it gets here.
//
#ifdef QUORLANE_DEBUG_PROPERTY_MASK
#define _PCD_VALUE_PcdDebugPropertyMask QUORLANE_DEBUG_PROPERTY_MASK
#else
#define _PCD_VALUE_PcdDebugPropertyMask 0x1F
#endif
#define _PCD_VALUE_PcdFixedDebugPrintErrorLevel    0xFFFFFFFF

//
// Serial console: two legacy 16550 UARTs at I/O ports, 8N1, FIFOs on in
// 16-byte mode, no flow control. A board may change the line control and
// whether the FIFOs are on; the library refuses other values of the rest.
//
#define _PCD_VALUE_PcdSerialRegisterBase           0x3F8
#define _PCD_VALUE_PcdSerialUseMmio                0
#define _PCD_VALUE_PcdSerialRegisterStride         1
#define _PCD_VALUE_PcdSerialLineControl            0x03
#define _PCD_VALUE_PcdSerialFifoControl            0x07
#define _PCD_VALUE_PcdSerialUseHardwareFlowControl 0
// No PCI UARTs: the list holds only its 0xFF terminator.
#define _PCD_VALUE_PcdSerialPciDeviceInfo          "\xFF"

#endif  // QUORLANE_PCD_VALUES_H_
