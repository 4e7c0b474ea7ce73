// Placeholder: the serial line lands with its own change.
#include "platform/Serial.h"
PortHandle PortOpen(const char*) { return kInvalidPortHandle; }
bool PortGetTimeouts(PortHandle, CommTimeouts&) { return false; }
bool PortSetTimeouts(PortHandle, const CommTimeouts&) { return false; }
bool PortSetLine(PortHandle, const char*) { return false; }
bool PortSetQueues(PortHandle, uint32_t, uint32_t) { return false; }
bool PortSetEventMask(PortHandle, uint32_t) { return false; }
uint32_t PortBytesWaiting(PortHandle) { return 0; }
uint32_t PortRead(PortHandle, void*, uint32_t) { return 0; }
uint32_t PortWrite(PortHandle, const void*, uint32_t) { return 0; }
void PortPurgeRx(PortHandle) {}
void PortClose(PortHandle) {}
