// A SerialPortLib instance for host tests that keeps what was written, call
// by call, instead of driving UARTs. Link Fake/RecordingSerialPort.cpp in
// place of a real serial port instance.
#ifndef FAKE_RECORDING_SERIAL_PORT_H_
#define FAKE_RECORDING_SERIAL_PORT_H_

#include <string>
#include <vector>

namespace Fake {

struct RecordingSerialPort {
  static std::vector<std::string> Writes;  // one entry per SerialPortWrite call with a buffer
  static unsigned                 Initializations;
  static void                     Reset ();
  static std::string              Text ();  // all writes joined
};

}  // namespace Fake

#endif  // FAKE_RECORDING_SERIAL_PORT_H_
