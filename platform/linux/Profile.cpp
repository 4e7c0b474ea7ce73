// Private-profile files under the user's configuration directory. Every call
// reads the file afresh; a write builds the whole new file beside the old one
// and renames it into place, so the old content survives any failure.
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/linux/DeviceMap.h"
#include "platform/linux/RegularFile.h"

namespace {

constexpr char kBlanks[] = " \t\r\n\v\f";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// "[name]": the trimmed text between the brackets (to the line's end when the
// closing bracket is missing). Nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  return Trim(line.substr(0, line.find(']')));
}

// A value in one pair of matching quotes ("100" or '100') is read without
// them, as the Windows profile calls read it.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

struct KeyLine {
  std::string_view key;
  size_t valueBegin;  // offset of the value's first non-blank in the line
  size_t valueEnd;    // offset just past its last non-blank
};

// "key=value"; nothing for a line without '=' or with an empty key.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(line.substr(0, eq));
  if (key.empty()) return std::nullopt;
  const size_t begin = line.find_first_not_of(kBlanks, eq + 1);
  if (begin == std::string_view::npos) return KeyLine{key, eq + 1, eq + 1};  // empty value
  return KeyLine{key, begin, line.find_last_not_of(kBlanks) + 1};
}

// The file's lines, each without its '\n' (a '\r' before it stays and is
// treated as a blank).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

enum class LoadResult { kOk, kMissing, kNotRegular, kFailed };

LoadResult LoadFile(const std::string& path, std::string& text) {
  text.clear();
  RegularOpen opened;
  const int fd = OpenRegularForReading(path, opened);
  switch (opened) {
    case RegularOpen::kOk: break;
    case RegularOpen::kMissing: return LoadResult::kMissing;
    case RegularOpen::kNotRegular: return LoadResult::kNotRegular;
    case RegularOpen::kFailed: return LoadResult::kFailed;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return LoadResult::kFailed;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return LoadResult::kOk;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file at path with text: a temporary file in the same directory
// is written, flushed and renamed over it.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string ProfilePath(const std::string& file) { return ConfigHome() + "/" + file; }

std::optional<std::string> ReadProfileString(const std::string& file, const std::string& section,
                                             const std::string& key) {
  std::string text;
  if (LoadFile(ProfilePath(file), text) != LoadResult::kOk) return std::nullopt;
  bool inSection = false;
  for (const std::string& line : SplitLines(text)) {
    if (const auto name = SectionName(line)) {
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (const auto entry = ParseKeyLine(line); entry && SameName(entry->key, key))
      return std::string(Unquoted(std::string_view(line).substr(entry->valueBegin, entry->valueEnd - entry->valueBegin)));
  }
  return std::nullopt;
}

bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(ConfigHome(), ec);
  if (ec) return false;

  std::string path = ProfilePath(file);
  // A link to the file stays a link: the file it names is the one replaced.
  if (fs::is_symlink(path, ec)) {
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return false;
    path = target.string();
  }

  std::string text;
  mode_t mode = NewFileMode();
  switch (LoadFile(path, text)) {
    case LoadResult::kFailed:       // never overwrite what could not be read,
    case LoadResult::kNotRegular:   // nor put a file in place of a folder or FIFO
      return false;
    case LoadResult::kMissing: break;
    case LoadResult::kOk: {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      mode = st.st_mode & 07777;
      break;
    }
  }

  std::vector<std::string> lines = SplitLines(text);
  const bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';
  const std::string cr = crlf ? "\r" : "";

  // Where the key stands, or the line after the section's last entry.
  std::optional<size_t> keyAt;
  std::optional<size_t> insertAt;
  bool inSection = false;
  for (size_t i = 0; i < lines.size() && !keyAt; ++i) {
    if (const auto name = SectionName(lines[i])) {
      if (inSection) break;  // only the first section of that name is written
      inSection = SameName(*name, section);
      if (inSection) insertAt = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (const auto entry = ParseKeyLine(lines[i])) {
      if (SameName(entry->key, key))
        keyAt = i;
      else
        insertAt = i + 1;
    }
  }

  if (keyAt) {
    std::string& line = lines[*keyAt];
    const auto entry = ParseKeyLine(line);
    line = line.substr(0, entry->valueBegin) + value + line.substr(entry->valueEnd);
  } else if (insertAt) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), key + "=" + value + cr);
  } else {
    lines.push_back("[" + section + "]" + cr);
    lines.push_back(key + "=" + value + cr);
  }

  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return ReplaceFile(path, out, mode);
}
