/*
 * Opens a port at the fixed framing and read time-out and wraps the device.
 */
#include "serial/SerialPort.h"

std::unique_ptr<SerialPort> SerialPort::Open(int32_t portNumber) {
  LineSettings line;
  line.baud = kPortBaud;
  line.dataBits = 8;
  line.parity = Parity::kNone;
  line.stopBits = StopBits::kOne;
  auto device = OpenSerialDevice(portNumber, line, kPortReadTimeoutMs);
  if (!device) return nullptr;
  return std::make_unique<SerialPort>(std::move(device));
}

SerialPort::~SerialPort() {
  // Stopping first means that any byte the watch caught is dropped by the purge too.
  device_->StopWatching();
  device_->PurgeInput();
}
