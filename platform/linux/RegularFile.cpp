#include "platform/linux/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"

int OpenRegularForReading(const std::string& path, RegularOpen& result) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; once the file
  // is known to be regular the flag is taken off again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result = errno == ENOENT || errno == ENOTDIR ? RegularOpen::kMissing : RegularOpen::kFailed;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result = RegularOpen::kNotRegular;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    result = RegularOpen::kFailed;
    return -1;
  }
  result = RegularOpen::kOk;
  return fd;
}

std::FILE* OpenRegularFile(const std::string& path) {
  RegularOpen result;
  const int fd = OpenRegularForReading(path, result);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}
