// Recording SerialPortLib instance (see RecordingSerialPort.h).
#include "RecordingSerialPort.h"

#include <Library/SerialPortLib.h>

namespace Fake {
std::vector<std::string> RecordingSerialPort::Writes;
unsigned                 RecordingSerialPort::Initializations = 0;

// The recording is static, so it carries over between tests in one process until this clears it.
void
RecordingSerialPort::Reset ()
{
  Writes.clear ();
  Initializations = 0;
}

std::string
RecordingSerialPort::Text ()
{
  std::string All;
  for (const std::string &One : Writes) {
    All += One;
  }

  return All;
}
}  // namespace Fake

extern "C" RETURN_STATUS EFIAPI
SerialPortInitialize (VOID)
{
  Fake::RecordingSerialPort::Initializations++;
  return RETURN_SUCCESS;
}

extern "C" UINTN EFIAPI
SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes)
{
  if (Buffer == nullptr) {
    return 0;
  }

  // The explicit length keeps embedded NULs; a zero-length call with a buffer still adds an empty
  // entry, which Writes counts but Text cannot show.
  Fake::RecordingSerialPort::Writes.emplace_back (reinterpret_cast<const char *> (Buffer), NumberOfBytes);
  return NumberOfBytes;
}
