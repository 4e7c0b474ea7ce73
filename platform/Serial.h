#pragma once
// Serial port calls the upload needs, after the Windows communications API:
// each keeps the behaviour the program relies on, whatever the platform.
#include <cstdint>

using PortHandle = intptr_t;
inline constexpr PortHandle kInvalidPortHandle = -1;

// Time-outs in milliseconds, in the order of the Windows COMMTIMEOUTS record.
struct CommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
  friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

// Opens a device such as "\\.\COM3" for exclusive reading and writing.
// Returns kInvalidPortHandle when it does not exist, is held or cannot be opened.
PortHandle PortOpen(const char* deviceName);
bool PortGetTimeouts(PortHandle port, CommTimeouts& timeouts);
bool PortSetTimeouts(PortHandle port, const CommTimeouts& timeouts);
// Applies a line definition such as "38400,N,8,1".
bool PortSetLine(PortHandle port, const char* definition);
bool PortSetQueues(PortHandle port, uint32_t rxSize, uint32_t txSize);
bool PortSetEventMask(PortHandle port, uint32_t mask);
// Number of received bytes waiting; returns at once and clears line errors.
uint32_t PortBytesWaiting(PortHandle port);
// Reads up to n bytes; returns when all arrived or after the read time-out.
uint32_t PortRead(PortHandle port, void* buffer, uint32_t n);
// Writes n bytes; returns when the driver has accepted them all.
uint32_t PortWrite(PortHandle port, const void* bytes, uint32_t n);
// Discards unread input.
void PortPurgeRx(PortHandle port);
void PortClose(PortHandle port);
