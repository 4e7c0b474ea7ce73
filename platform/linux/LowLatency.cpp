/*
 * Sets the serial driver's low-latency flag through the get/set pair that SerialInfoIoctl holds,
 * and later writes the saved flags back.
 */
#include "platform/linux/LowLatency.h"

#include <sys/ioctl.h>

namespace {

int GetInfo(int fd, serial_struct* info) { return ::ioctl(fd, TIOCGSERIAL, info); }
int SetInfo(int fd, const serial_struct* info) { return ::ioctl(fd, TIOCSSERIAL, info); }

}  // namespace

SerialInfoCalls& SerialInfoIoctl() {
  static SerialInfoCalls calls{GetInfo, SetInfo};
  return calls;
}

std::optional<int> RequestLowLatency(int fd) {
  serial_struct info{};
  if (SerialInfoIoctl().get(fd, &info) != 0) return std::nullopt;
  // When the flag is already set nothing is returned, so the caller never restores a flag it did
  // not turn on.
  if (info.flags & ASYNC_LOW_LATENCY) return std::nullopt;
  const int old = info.flags;
  info.flags |= ASYNC_LOW_LATENCY;
  if (SerialInfoIoctl().set(fd, &info) != 0) return std::nullopt;
  return old;
}

void RestoreLatency(int fd, int flags) {
  serial_struct info{};
  if (SerialInfoIoctl().get(fd, &info) != 0) return;
  info.flags = flags;
  SerialInfoIoctl().set(fd, &info);
}
