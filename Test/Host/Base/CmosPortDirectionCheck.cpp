// Compile-time check of the CMOS library's port accessors: this file only
// compiles while they refuse to read the write-only index port (a read there
// returns nothing the chipset defines, and a mask "kept" from it masks NMI).
#include "CmosPort.h"

namespace {
template <typename Register>
concept CmosReadCompiles = requires { CmosPort::Read<Register> (); };

template <typename Register>
concept CmosWriteCompiles = requires (UINT8 Value) { CmosPort::Write<Register> (Value); };

static_assert (!CmosReadCompiles<RtcCmos::IndexRegister> && CmosWriteCompiles<RtcCmos::IndexRegister>,
               "the index port is written only");
static_assert (CmosReadCompiles<RtcCmos::DataRegister> && CmosWriteCompiles<RtcCmos::DataRegister>,
               "the data port is read and written");
}  // namespace
