// The serial device through the Windows communications calls. The port is
// opened for overlapped I/O so that one one-byte read can wait in the
// background for the unit while the dialog's loop waits on its event; the
// byte it gets is held ahead and served first. The foreground reads and
// writes wait for their own completion, so they behave as synchronous I/O.
// The background read has a long time-out of its own, so that a quiet line
// costs a restart only now and then; the read time-out is set back before a
// foreground read.
#include <windows.h>

#include <cstdio>

#include "platform/SerialDevice.h"

namespace {

// How long the background read waits before it is started again.
constexpr uint32_t kWatchTimeoutMs = 2000;

class ComDevice final : public SerialDevice {
 public:
  ComDevice(HANDLE handle, uint32_t readTimeoutMs) : h_(handle), readTimeoutMs_(readTimeoutMs) {
    ioEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    watchEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    saved_.DCBlength = sizeof saved_;
    haveState_ = GetCommState(h_, &saved_) != 0;
    haveTimeouts_ = GetCommTimeouts(h_, &savedTimeouts_) != 0;
  }

  ~ComDevice() override {
    StopWatching();
    if (haveTimeouts_) SetCommTimeouts(h_, &savedTimeouts_);
    if (haveState_) SetCommState(h_, &saved_);
    CloseHandle(h_);
    CloseHandle(ioEvent_);
    CloseHandle(watchEvent_);
  }

  // The port counts as open even where the driver refuses part of this.
  void Configure(const LineSettings& line) {
    DCB dcb = saved_;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = line.baud;
    dcb.ByteSize = line.dataBits;
    dcb.Parity = line.parity == Parity::kEven ? EVENPARITY : line.parity == Parity::kOdd ? ODDPARITY : NOPARITY;
    dcb.StopBits = line.stopBits == StopBits::kTwo ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != Parity::kNone;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    SetCommState(h_, &dcb);
    UseReadTimeout(readTimeoutMs_);
    SetupComm(h_, 10000, 1024);
  }

  uint32_t BytesWaiting() override {
    Settle(false);
    DWORD errors = 0;
    COMSTAT status{};
    ClearCommError(h_, &errors, &status);  // also clears a line error that would stop I/O
    return status.cbInQue + (held_ ? 1 : 0);
  }

  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    if (n == 0) return 0;
    // A background read is ahead of any new one: end it and take its byte.
    if (watching_) {
      Settle(false);
      if (watching_) Cancel();
    }
    uint32_t got = 0;
    if (held_) {
      buffer[got++] = ahead_;
      held_ = false;
    }
    if (got < n) got += Transfer(false, buffer + got, n - got);
    return got;
  }

  uint32_t Write(const uint8_t* bytes, uint32_t n) override {
    return Transfer(true, const_cast<uint8_t*>(bytes), n);
  }

  void PurgeInput() override {
    PurgeComm(h_, PURGE_RXABORT | PURGE_RXCLEAR);
    held_ = false;
  }

  ArrivalHandle WatchArrival() override {
    Settle(false);
    if (dead_) return 0;
    if (held_) {
      SetEvent(watchEvent_);  // a byte is already here: wake at once
      return reinterpret_cast<ArrivalHandle>(watchEvent_);
    }
    if (!watching_) {
      UseReadTimeout(kWatchTimeoutMs);
      watchTimeoutMs_ = readTimeoutNow_;
      ResetEvent(watchEvent_);
      watch_ = OVERLAPPED{};
      watch_.hEvent = watchEvent_;
      armedAt_ = GetTickCount64();
      if (ReadFile(h_, &watchByte_, 1, nullptr, &watch_) || GetLastError() == ERROR_IO_PENDING) {
        watching_ = true;
      } else {
        dead_ = true;
        return 0;
      }
    }
    return reinterpret_cast<ArrivalHandle>(watchEvent_);
  }

  void StopWatching() override {
    if (watching_) Cancel();
  }

 private:
  // One foreground read or write, waited for to its end (the port's
  // time-outs bound the read).
  uint32_t Transfer(bool write, uint8_t* bytes, uint32_t n) {
    if (!write) UseReadTimeout(readTimeoutMs_);
    OVERLAPPED ov{};
    ov.hEvent = ioEvent_;
    ResetEvent(ioEvent_);
    DWORD done = 0;
    const BOOL ok = write ? WriteFile(h_, bytes, n, nullptr, &ov) : ReadFile(h_, bytes, n, nullptr, &ov);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return 0;
    if (!GetOverlappedResult(h_, &ov, &done, TRUE)) return done;
    return done;
  }

  // A read ends after ms without a byte. The setting is changed only when
  // the kind of read changes, not for every read.
  void UseReadTimeout(uint32_t ms) {
    if (ms == readTimeoutNow_) return;
    COMMTIMEOUTS t{0, 0, ms, 0, 0};
    if (SetCommTimeouts(h_, &t)) readTimeoutNow_ = ms;
  }

  void Cancel() {
    CancelIoEx(h_, &watch_);
    cancelled_ = true;
    Settle(true);
    cancelled_ = false;
  }

  // Collects the background read once it is over (or waits for it).
  void Settle(bool wait) {
    if (!watching_) return;
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(h_, &watch_, &got, wait ? TRUE : FALSE);
    const DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_IO_INCOMPLETE) return;
    watching_ = false;
    if (got == 1) {
      ahead_ = watchByte_;
      held_ = true;
      return;
    }
    if (cancelled_) return;
    // The time-out ends a read empty (Wine reports it as ERROR_TIMEOUT). A
    // read that fails otherwise, or ends empty long before its time-out, will
    // do so again at once: the line is gone, and waiting on it would spin.
    const bool timedOut = ok || error == ERROR_TIMEOUT;
    if (!timedOut || GetTickCount64() - armedAt_ < watchTimeoutMs_ / 2) dead_ = true;
  }

  HANDLE h_;
  uint32_t readTimeoutMs_;
  DCB saved_{};
  COMMTIMEOUTS savedTimeouts_{};
  bool haveState_ = false;
  bool haveTimeouts_ = false;
  HANDLE ioEvent_ = nullptr;

  HANDLE watchEvent_ = nullptr;
  OVERLAPPED watch_{};
  uint8_t watchByte_ = 0;
  bool watching_ = false;
  bool cancelled_ = false;
  bool dead_ = false;
  uint32_t readTimeoutNow_ = 0;  // the port's read time-out as set; 0 before the first
  uint32_t watchTimeoutMs_ = 0;  // the time-out the background read was started with
  ULONGLONG armedAt_ = 0;
  uint8_t ahead_ = 0;
  bool held_ = false;
};

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(int32_t portNumber, const LineSettings& line,
                                               uint32_t readTimeoutMs) {
  // The device-namespace form reaches ports numbered 10 and above too.
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(portNumber));
  // Share mode 0: no other handle may use the port while we hold it.
  HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  auto device = std::make_unique<ComDevice>(handle, readTimeoutMs);
  device->Configure(line);
  return device;
}
