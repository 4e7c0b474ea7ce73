#pragma once
// The byte operations an upload run performs on its port, so that the
// protocol runs alike over the serial line and over an in-memory port.
#include <cstddef>
#include <cstdint>

class PortIo {
 public:
  virtual ~PortIo() = default;
  // Received bytes waiting; returns at once.
  virtual uint32_t BytesWaiting() = 0;
  // Reads up to n bytes, waiting at most the port's read time-out.
  virtual uint32_t Read(uint8_t* buffer, uint32_t n) = 0;
  // Writes the bytes as one write.
  virtual void Write(const uint8_t* bytes, uint32_t n) = 0;
};
