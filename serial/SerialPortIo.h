#pragma once
#include "platform/Serial.h"
#include "serial/PortIo.h"

// PortIo over an open platform serial port handle (borrowed, not closed).
class SerialPortIo final : public PortIo {
 public:
  explicit SerialPortIo(PortHandle port) : port_(port) {}
  uint32_t BytesWaiting() override { return PortBytesWaiting(port_); }
  uint32_t Read(uint8_t* buffer, uint32_t n) override { return PortRead(port_, buffer, n); }
  void Write(const uint8_t* bytes, uint32_t n) override { PortWrite(port_, bytes, n); }

 private:
  PortHandle port_;
};
