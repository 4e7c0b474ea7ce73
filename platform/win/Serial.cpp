// The serial port through the Windows communications API. The handle lives in
// a PortHandle as its integer value; INVALID_HANDLE_VALUE is kInvalidPortHandle.
#include <windows.h>

#include "platform/Serial.h"

namespace {

HANDLE H(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

// The casts both ways keep every bit only because PortHandle is exactly as wide as a HANDLE.
static_assert(sizeof(PortHandle) == sizeof(HANDLE));

}  // namespace

PortHandle PortOpen(const char* deviceName) {
  // Share mode 0 gives this handle sole use of the port, and without the overlapped flag reads and
  // writes block, bounded by the port's time-outs.
  HANDLE handle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kInvalidPortHandle;
  return reinterpret_cast<PortHandle>(handle);
}

bool PortGetTimeouts(PortHandle port, CommTimeouts& timeouts) {
  COMMTIMEOUTS t{};
  if (!GetCommTimeouts(H(port), &t)) return false;
  // Filled by position, so the order here follows the COMMTIMEOUTS field order.
  timeouts = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
              t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
  return true;
}

bool PortSetTimeouts(PortHandle port, const CommTimeouts& timeouts) {
  COMMTIMEOUTS t{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                 timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                 timeouts.WriteTotalTimeoutConstant};
  return SetCommTimeouts(H(port), &t) != 0;
}

bool PortSetLine(PortHandle port, const char* definition) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The current state is read first so that fields the definition string leaves out keep their
  // values.
  const BOOL read = GetCommState(H(port), &dcb);
  const BOOL built = BuildCommDCBA(definition, &dcb);
  // SetCommState is called even when reading or building failed, but the result is then false.
  return SetCommState(H(port), &dcb) && read && built;
}

bool PortSetQueues(PortHandle port, uint32_t rxSize, uint32_t txSize) {
  return SetupComm(H(port), rxSize, txSize) != 0;
}

bool PortSetEventMask(PortHandle port, uint32_t mask) { return SetCommMask(H(port), mask) != 0; }

uint32_t PortBytesWaiting(PortHandle port) {
  DWORD errors = 0;
  COMSTAT status{};
  // Also clears any pending line error; if the call fails, cbInQue stays 0 from the zeroed status.
  ClearCommError(H(port), &errors, &status);
  return status.cbInQue;
}

uint32_t PortRead(PortHandle port, void* buffer, uint32_t n) {
  DWORD read = 0;
  // The result is the count ReadFile reports, zero when nothing was read or the call failed.
  ReadFile(H(port), buffer, n, &read, nullptr);
  return read;
}

uint32_t PortWrite(PortHandle port, const void* bytes, uint32_t n) {
  DWORD written = 0;
  WriteFile(H(port), bytes, n, &written, nullptr);
  return written;
}

// PURGE_RXABORT only ends pending reads; bytes already queued stay in the input buffer.
void PortPurgeRx(PortHandle port) { PurgeComm(H(port), PURGE_RXABORT); }

void PortClose(PortHandle port) { CloseHandle(H(port)); }
