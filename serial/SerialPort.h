#pragma once
// The port an upload runs over: COMn opened for exclusive use, 38400 baud,
// 8 data bits, no parity, 1 stop bit, reads that wait at most 100 ms. It
// holds the port from Open until it is destroyed, and then gives the device
// back the settings it had.
#include <cstdint>
#include <memory>

#include "platform/SerialDevice.h"
#include "serial/PortIo.h"

inline constexpr uint32_t kPortBaud = 38400;
inline constexpr uint32_t kPortReadTimeoutMs = 100;

class SerialPort final : public PortIo {
 public:
  // Nothing when the port does not exist, is held by another program or
  // cannot be set up.
  static std::unique_ptr<SerialPort> Open(int32_t portNumber);

  explicit SerialPort(std::unique_ptr<SerialDevice> device) : device_(std::move(device)) {}
  // Drops unread input, then lets the device go.
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // PortIo
  uint32_t BytesWaiting() override { return device_->BytesWaiting(); }
  uint32_t Read(uint8_t* buffer, uint32_t n) override { return device_->Read(buffer, n); }
  void Write(const uint8_t* bytes, uint32_t n) override { device_->Write(bytes, n); }

  // For a window that wakes when a unit byte arrives (see SerialDevice).
  ArrivalHandle WatchArrival() { return device_->WatchArrival(); }
  void StopWatching() { device_->StopWatching(); }

 private:
  std::unique_ptr<SerialDevice> device_;
};
