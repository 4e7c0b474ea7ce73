#pragma once
// USB serial adapters hold received bytes for their latency timer before
// passing them on; the serial driver's low-latency flag asks for them at
// once. Set while the program holds a port, given back on close; devices
// that do not know it (pseudo-terminals, some drivers) are left alone.
#include <linux/serial.h>

#include <optional>

// The two ioctl calls behind it (TIOCGSERIAL, TIOCSSERIAL): each returns 0 or
// -1 with errno. Tests put stand-ins in place.
struct SerialInfoCalls {
  int (*get)(int fd, serial_struct* info);
  int (*set)(int fd, const serial_struct* info);
};
SerialInfoCalls& SerialInfoIoctl();

// Sets ASYNC_LOW_LATENCY on fd. Returns the flags to give back later, or
// nothing when the device does not support it or has it set already.
std::optional<int> RequestLowLatency(int fd);
// Gives the device back the flags that RequestLowLatency returned.
void RestoreLatency(int fd, int flags);
