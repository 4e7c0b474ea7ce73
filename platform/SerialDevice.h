#pragma once
// One serial device held open for the program's exclusive use, in typed
// terms: a line setting and a read time-out going in, raw bytes both ways,
// and a handle on which the windows can wait for arriving bytes. One
// implementation per OS (platform/linux, platform/win).
#include <cstdint>
#include <memory>

enum class Parity : uint8_t { kNone, kEven, kOdd };
enum class StopBits : uint8_t { kOne, kTwo };

struct LineSettings {
  uint32_t baud = 38400;
  uint8_t dataBits = 8;
  Parity parity = Parity::kNone;
  StopBits stopBits = StopBits::kOne;
};

// What a window waits on for arriving bytes: a file descriptor that polls
// readable on Linux, an event HANDLE on Windows. 0 when there is none.
using ArrivalHandle = intptr_t;

class SerialDevice {
 public:
  // Gives the device back the settings it had before the open and lets it go.
  virtual ~SerialDevice() = default;

  // Received bytes waiting; returns at once.
  virtual uint32_t BytesWaiting() = 0;
  // Reads up to n bytes; returns when all have arrived or when the read
  // time-out, counted from the call, has run out.
  virtual uint32_t Read(uint8_t* buffer, uint32_t n) = 0;
  // Writes all bytes; returns when the driver has taken them (no time-out).
  virtual uint32_t Write(const uint8_t* bytes, uint32_t n) = 0;
  // Drops received bytes that nobody has read.
  virtual void PurgeInput() = 0;

  // Makes the arrival handle signal the next byte and returns it; 0 when the
  // device cannot tell (a line that has hung up, say). On Windows this starts
  // a one-byte background read unless one is pending or a byte is already
  // held; its byte is served first by BytesWaiting and Read.
  virtual ArrivalHandle WatchArrival() = 0;
  // Ends any background read and waits until it is over; a byte it got
  // stays to be read.
  virtual void StopWatching() = 0;
};

// Opens COM port number portNumber for exclusive reading and writing and
// sets the line raw with the given settings and read time-out. Nothing when
// the port does not exist, another program holds it or it cannot be set up.
std::unique_ptr<SerialDevice> OpenSerialDevice(int32_t portNumber, const LineSettings& line,
                                               uint32_t readTimeoutMs);
