// Compile-time check of the UART accessors' register directions: this file
// only compiles while the serial library's own ReadUart and WriteUart take
// exactly the registers that the 16550 lets the CPU read or write.
#include <IndustryStandard/Ns16550.h>
#include <IndustryStandard/PciConfigMechanism1.h>
#include <IndustryStandard/RtcCmos.h>

#include "DualUartSerialPortLibInternal.h"

namespace {
using DualUartSerialPort::ReadUart;
using DualUartSerialPort::WriteUart;

// Asked inside a concept, so a rejected call is an unsatisfied requirement
// rather than a compile error of this file.
template <typename Register>
concept UartReadCompiles = requires (UINTN Base) { ReadUart<Register> (Base); };

template <typename Register>
concept UartWriteCompiles = requires (UINTN Base, UINT8 Value) { WriteUart<Register> (Base, Value); };

template <typename Register, bool Readable, bool Writable>
constexpr bool Directed = UartReadCompiles<Register> == Readable && UartWriteCompiles<Register> == Writable;

using namespace Ns16550;
//                          register  read   write
static_assert (Directed<Thr, false, true>, "THR is write-only");
static_assert (Directed<Rbr, true, false>, "RBR is read-only");
static_assert (Directed<Dll, true, true>, "DLL is read-write");
static_assert (Directed<Dlm, true, true>, "DLM is read-write");
static_assert (Directed<Ier, true, true>, "IER is read-write");
static_assert (Directed<Iir, true, false>, "IIR is read-only");
static_assert (Directed<Fcr, false, true>, "FCR is write-only");
static_assert (Directed<Lcr, true, true>, "LCR is read-write");
static_assert (Directed<Mcr, true, true>, "MCR is read-write");
static_assert (Directed<Lsr, true, false>, "LSR is read-only");
static_assert (Directed<Msr, true, false>, "MSR is read-only");
static_assert (Directed<Scr, true, true>, "SCR is read-write");

// The registers sharing an offset are distinct types, one per direction.
static_assert (Thr::Offset == Rbr::Offset && Fcr::Offset == Iir::Offset, "shared offsets");

// Registers outside the UART keep their direction too.
static_assert (PciConfig::Cf8Address::Access == RegisterAccess::ReadWrite, "CONFIG_ADDRESS is read back");
static_assert (RtcCmos::IndexRegister::Access == RegisterAccess::WriteOnly, "the CMOS index port is written only");
}  // namespace
