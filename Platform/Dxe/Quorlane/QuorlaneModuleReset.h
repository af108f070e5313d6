/** @file
  Puts the whole module back as the image loader leaves it: every library
  whose state the image's entry leaves behind (the debug print level, the
  serial port, the boot-services table), so that one host boot of
  _ModuleEntryPoint cannot see what an earlier one left. A library the
  module links with state of its own adds its reset here. Host-only: no
  firmware source includes it (the libraries' folders are on no firmware
  include path).
**/
#ifndef QUORLANE_MODULE_RESET_H_
#define QUORLANE_MODULE_RESET_H_

#include "DebugPrintLevelLibReset.h"
#include "DualUartSerialPortLibReset.h"
#include "UefiBootServicesTableLibReset.h"

inline void
ResetQuorlaneModule ()
{
  ResetDebugPrintLevelLib ();
  ResetDualUartSerialPortLib ();
  ResetUefiBootServicesTableLib ();
}

#endif  // QUORLANE_MODULE_RESET_H_
