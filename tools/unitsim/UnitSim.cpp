/*
 * Parses unitsim's command line into a Config, reads the expected HEX image, runs the bootloader
 * state machine with its own seeded random source for noise and rejected frames, formats the
 * RESULT line and writes the device map entry. ParseArgs fills the Config that every later step
 * reads. ParseExpectedHex and ExpectedBlockCount give the Unit its image and the number of blocks
 * it has to see. A caller drives the Unit through Receive, Advance and TakeOutput, and ResultLine
 * reads its counters once the run ends.
 */
#include "tools/unitsim/UnitSim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace unitsim {

namespace {

// Base 0 takes decimal, 0x hex or leading-zero octal, so '0x20' reads as 32. errno catches
// overflow, the end check catches trailing text, and the range check enforces the option's limits.
bool ParseInt(const std::string& text, long min, long max, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

// The negated range test also rejects NaN, for which both comparisons are false.
bool ParseDouble(const std::string& text, double min, double max, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !(v >= min && v <= max)) return false;
  value = v;
  return true;
}

// Digit value in either case, -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string LineError(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// A byte the unit announces while it announces wrongly: none of the bytes
// the host acts on.
uint8_t WrongAnnounceByte(uint8_t variant) { return variant == '?' ? '!' : '?'; }

// The bytes a host acts on; plain noise skips them so they cannot be read as answers.
bool MeaningfulByte(uint8_t byte, uint8_t variant) {
  return byte == variant || byte == 'O' || byte == 'D' || byte == 'P' || byte == 'N' || byte == 'X';
}

// Options that take the next argument as their value; a name missing here that is not one of the
// three flags is unknown.
const std::string kValueOptions[] = {
    "--variant", "--page-size", "--erase-ms", "--reject-every", "--reject-random", "--seed",
    "--noise", "--power-cycle-after", "--announce-ms", "--off-ms", "--start-ms", "--timeout", "--expect-hex",
    "--expect-raw", "--device-map", "--com"};

}  // namespace

std::string Usage() {
  return "usage: unitsim (--expect-hex FILE | --expect-raw FILE) [options]\n"
         "  --variant C            announce byte (default A)\n"
         "  --page-size N          FLASH page size in bytes, 0..65535 (default 256)\n"
         "  --erase-ms N           erase time (default 100)\n"
         "  --reject-every K       answer every K-th good frame with 'X' (K >= 2)\n"
         "  --reject-random P      answer a good frame with 'X' with chance P (< 1)\n"
         "  --seed S               seed for --reject-random and --noise\n"
         "  --noise N              N noise bytes before each announce\n"
         "  --wrong-announce       announce a wrong byte first for a while\n"
         "  --power-cycle-after K[,K...]  switch off after K blocks, then start over\n"
         "  --no-page-size         first 'P' without its page-size bytes\n"
         "  --pace                 hold each byte for its wire time at 38400 baud\n"
         "  --announce-ms N        announce interval (default 30)\n"
         "  --off-ms N             silence of a power cycle (default 300)\n"
         "  --start-ms N           switch the unit on N ms after the host opens the line\n"
         "  --timeout S            give up after S seconds\n"
         "  --device-map FILE --com N   write \"COMN = PATH\" into a device map\n"
         "Prints the pty path first and a RESULT line last; exit 0 when the image verified.\n";
}

std::optional<std::string> ParseArgs(const std::vector<std::string>& args, Config& config) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& name = args[k];
    // Consumes the value by advancing k, so the loop does not treat the value as an option name.
    auto value = [&](std::string& out) {
      if (k + 1 >= args.size()) return false;
      out = args[++k];
      return true;
    };
    std::string text;
    long n = 0;
    double d = 0;
    // Flags are matched before the table lookup because they take no value.
    if (name == "--wrong-announce") {
      config.wrongAnnounce = true;
    } else if (name == "--no-page-size") {
      config.noPageSize = true;
    } else if (name == "--pace") {
      config.pace = true;
    } else if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
               std::end(kValueOptions)) {
      return "unknown option " + name;
    } else if (!value(text)) {
      return "missing value for " + name;
    } else if (name == "--variant") {
      if (text.size() != 1) return std::string("--variant takes one character");
      config.variant = static_cast<uint8_t>(text[0]);
    } else if (name == "--page-size") {
      if (!ParseInt(text, 0, 65535, n)) return "bad --page-size " + text;
      config.pageSize = static_cast<int>(n);
    } else if (name == "--erase-ms") {
      if (!ParseInt(text, 0, 600000, n)) return "bad --erase-ms " + text;
      config.eraseMs = static_cast<int>(n);
    } else if (name == "--reject-every") {
      // A value of 1 would reject every good frame, since any count modulo 1 is 0, and no block
      // would ever be written.
      if (!ParseInt(text, 2, 1000000, n)) return "bad --reject-every " + text + " (at least 2)";
      config.rejectEvery = static_cast<int>(n);
    } else if (name == "--reject-random") {
      if (!ParseDouble(text, 0.0, 0.95, d)) return "bad --reject-random " + text + " (0 to 0.95)";
      config.rejectRandom = d;
    } else if (name == "--seed") {
      if (!ParseInt(text, 0, 0xFFFFFFFFL, n)) return "bad --seed " + text;
      config.seed = static_cast<uint32_t>(n);
    } else if (name == "--noise") {
      if (!ParseInt(text, 0, 100000, n)) return "bad --noise " + text;
      config.noise = static_cast<int>(n);
    } else if (name == "--power-cycle-after") {
      // A comma list such as '10,20' adds one entry per item, while an empty item as in '10,,20'
      // fails ParseInt. Unlike the other options, repeating --power-cycle-after extends the list
      // instead of replacing it.
      std::stringstream list(text);
      for (std::string item; std::getline(list, item, ',');) {
        if (!ParseInt(item, 1, kMaxBlocks, n)) return "bad --power-cycle-after " + text;
        config.powerCycleAfter.push_back(static_cast<int>(n));
      }
    } else if (name == "--announce-ms") {
      // With 0, Advance would make each announce due again at the same instant.
      if (!ParseInt(text, 1, 10000, n)) return "bad --announce-ms " + text;
      config.announceMs = static_cast<int>(n);
    } else if (name == "--start-ms") {
      if (!ParseInt(text, 0, 600000, n)) return "bad --start-ms " + text;
      config.startMs = static_cast<int>(n);
    } else if (name == "--off-ms") {
      if (!ParseInt(text, 0, 600000, n)) return "bad --off-ms " + text;
      config.offMs = static_cast<int>(n);
    } else if (name == "--timeout") {
      if (!ParseDouble(text, 0.0, 1e6, d)) return "bad --timeout " + text;
      config.timeoutS = d;
    } else if (name == "--expect-hex") {
      config.expectHex = text;
    } else if (name == "--expect-raw") {
      config.expectRaw = text;
    } else if (name == "--device-map") {
      config.deviceMap = text;
    } else if (name == "--com") {
      if (!ParseInt(text, 1, 255, n)) return "bad --com " + text;
      config.com = static_cast<int>(n);
    }
  }
  // Both given or both missing fails, since the two empty() results are then equal.
  if (config.expectHex.empty() == config.expectRaw.empty())
    return std::string("give exactly one of --expect-hex and --expect-raw");
  // com 0 counts as not given, a value --com itself refuses, so naming only one of the pair fails.
  if (config.deviceMap.empty() != (config.com == 0))
    return std::string("--device-map and --com go together");
  return std::nullopt;
}

std::optional<std::string> ParseExpectedHex(const std::string& text, std::vector<uint8_t>& image) {
  // Any address no data record names reads 0xFF.
  image.assign(kFlashLength, 0xFF);
  uint32_t base = 0;
  bool segment = false;
  std::stringstream in(text);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line.empty()) continue;
    if (line[0] != ':') return LineError(lineNumber, "does not start with ':'");
    // Ten hex digits is the shortest record: count, address, type and checksum, with no data.
    if ((line.size() - 1) % 2 != 0 || line.size() < 11)
      return LineError(lineNumber, "bad record length");
    std::vector<uint8_t> bytes;
    for (size_t k = 1; k < line.size(); k += 2) {
      const int high = HexDigit(line[k]);
      const int low = HexDigit(line[k + 1]);
      if (high < 0 || low < 0) return LineError(lineNumber, "not a hex digit");
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    const size_t count = bytes[0];
    // The count byte must match the line: count data bytes plus five others.
    if (bytes.size() != count + 5) return LineError(lineNumber, "byte count does not fit the line");
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // The type 1 record ':00000001FF' sums to 0x01 + 0xFF = 0x100, which is 0 modulo 256 and
    // passes.
    if (sum % 256 != 0) return LineError(lineNumber, "checksum error");
    const uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
    const uint8_t type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    switch (type) {
      case 0: {
        if (count % 2 != 0) return LineError(lineNumber, "odd byte count in a data record");
        // Pairs are swapped: k ^ 1 takes data[1] for the first address and data[0] for the second.
        for (size_t k = 0; k < count; ++k) {
          // Segment addressing keeps the offset within 64 KiB, so 0xFFFE plus k = 3 wraps to
          // 0x0001; linear addressing does not wrap.
          const uint32_t local = segment ? (offset + k) & 0xFFFF : offset + static_cast<uint32_t>(k);
          // The 64-bit sum cannot overflow before the bounds check, whatever base a type 4 record
          // set.
          const uint64_t address = uint64_t{base} + local;
          if (address >= static_cast<uint64_t>(kFlashLength))
            return LineError(lineNumber, "address beyond the flash image");
          // The dialect stores the bytes of each pair swapped.
          image[address] = data[k ^ 1];
        }
        break;
      }
      case 1:
        // Records after the end-of-file record are never read.
        return std::nullopt;
      case 2:
      case 4: {
        if (count != 2) return LineError(lineNumber, "address record without two bytes");
        const uint32_t v = (uint32_t{data[0]} << 8) | data[1];
        segment = type == 2;
        // A value of 0x2000 gives base 0x20000 as a segment and 0x20000000 as the upper half of a
        // linear address.
        base = segment ? v * 16 : v << 16;
        break;
      }
      default:
        return LineError(lineNumber, "record type " + std::to_string(type) + " not accepted");
    }
  }
  return std::string("no end-of-file record");
}

int ExpectedBlockCount(const std::vector<uint8_t>& image, int pageSize) {
  int count = 0;
  for (int block = 0; block < kFlashBlocks; ++block)
    for (int k = 0; k < kBlockSize; ++k)
      if (image[static_cast<size_t>(block * kBlockSize + k)] != 0xFF) count = block + 1;
  const int perPage = pageSize / kBlockSize;
  // With two blocks per page, three used blocks round to four; a page smaller than one block
  // leaves the count as it is.
  if (count > 0 && perPage > 0) count = (count + perPage - 1) / perPage * perPage;
  return count;
}

// random_ is seeded from config.seed, so noise and random rejects repeat for the same seed.
Unit::Unit(const Config& config, std::vector<uint8_t> expected)
    : config_(config), expected_(std::move(expected)), random_(config.seed) {
  // Padding or cutting to kFlashLength keeps every lookup below kFlashLength in range.
  expected_.resize(kFlashLength, 0xFF);
  expectedBlocks_ = ExpectedBlockCount(expected_, config_.pageSize);
  std::array<uint8_t, kBlockSize> blank;
  blank.fill(0xFF);
  flash_.assign(kMaxBlocks, blank);
}

void Unit::PowerOn(double now) {
  ++powerOns_;
  state_ = State::kAnnouncing;
  frame_.clear();
  sessionBlocks_ = 0;
  std::uniform_int_distribution<int> byteDist(0, 255);
  // Draws until config_.noise bytes are kept, skipping any byte the host acts on.
  for (int k = 0; k < config_.noise;) {
    const auto b = static_cast<uint8_t>(byteDist(random_));
    if (MeaningfulByte(b, config_.variant)) continue;
    Send(b);
    ++k;
  }
  // The wrong-announce window starts at this power-on, but only until a right announce has set
  // wrongDone_.
  if (config_.wrongAnnounce && !wrongDone_) wrongUntil_ = now + config_.wrongAnnounceMs / 1000.0;
  due_ = now;
  Advance(now);
}

void Unit::Advance(double now) {
  if (now < due_) return;
  switch (state_) {
    case State::kOff:
      PowerOn(now);
      break;
    case State::kAnnouncing:
      // Wrong bytes go out only inside the window; once the variant has been sent, wrongDone_
      // keeps later power-ons from opening a new one.
      if (config_.wrongAnnounce && !wrongDone_ && now < wrongUntil_) {
        Send(WrongAnnounceByte(config_.variant));
      } else {
        wrongDone_ = true;
        Send(config_.variant);
      }
      due_ = now + config_.announceMs / 1000.0;
      break;
    case State::kErasing:
      Send('D');
      state_ = State::kWaitProgram;
      due_ = kNever;
      break;
    case State::kPageRetry:
      SendPageSize();
      break;
    default:
      due_ = kNever;
      break;
  }
}

double Unit::NextEvent() const { return due_; }

std::string Unit::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

void Unit::SendPageSize() {
  Send('P');
  Send(static_cast<uint8_t>(config_.pageSize >> 8));
  Send(static_cast<uint8_t>(config_.pageSize & 0xFF));
  // Writing restarts at block 0 each time a page size goes out.
  writeIndex_ = 0;
  frame_.clear();
  state_ = State::kProgramming;
  due_ = kNever;
}

void Unit::Receive(uint8_t byte, double now) {
  switch (state_) {
    case State::kAnnouncing:
      if (byte == 'Y') {
        Send('O');
        state_ = State::kWaitErase;
        due_ = kNever;
      }
      break;
    case State::kWaitErase:
      if (byte == 'D') {
        // The erase blanks all flash at once; the 'D' answer comes from Advance after eraseMs.
        for (auto& block : flash_) block.fill(0xFF);
        writeIndex_ = 0;
        state_ = State::kErasing;
        due_ = now + config_.eraseMs / 1000.0;
      }
      break;
    case State::kWaitProgram:
      if (byte != 'P') break;
      // Only the first 'P' of a run goes out without its size; pageSizeRetryMs later, the
      // kPageRetry case of Advance sends 'P' with the size.
      if (config_.noPageSize && !pageSizeOmitted_) {
        Send('P');
        pageSizeOmitted_ = true;
        state_ = State::kPageRetry;
        due_ = now + config_.pageSizeRetryMs / 1000.0;
      } else {
        SendPageSize();
      }
      break;
    case State::kProgramming:
      Frame(byte, now);
      break;
    case State::kEndMark:
      // A second 'E' ends the run, and Verified then decides ok or fail from the blocks.
      if (byte == 'E')
        state_ = State::kEnded;
      else
        Fail("broken-end-mark");
      break;
    default:  // switched off, erasing, ended: the byte is lost
      break;
  }
}

void Unit::Frame(uint8_t byte, double now) {
  if (frame_.empty()) {
    if (byte == 'E') {
      state_ = State::kEndMark;
    } else if (byte != ';') {
      ++badFrames_;  // a stray byte between frames
    } else {
      frame_.push_back(byte);
    }
    return;
  }
  frame_.push_back(byte);
  if (frame_.size() < static_cast<size_t>(kFrameSize)) return;

  unsigned sum = 0;
  // The low byte of the data sum must equal the last frame byte: data summing to 0x1234 needs
  // 0x34.
  for (int k = 1; k <= kBlockSize; ++k) sum += frame_[static_cast<size_t>(k)];
  const bool good = (sum & 0xFF) == frame_[kFrameSize - 1];
  std::array<uint8_t, kBlockSize> block;
  std::copy(frame_.begin() + 1, frame_.begin() + 1 + kBlockSize, block.begin());
  frame_.clear();
  // Bad frames are answered before the good-frame count, so they never trigger rejectEvery.
  if (!good) {
    ++badFrames_;
    Send('X');
    return;
  }
  ++goodFrames_;
  // rejectEvery counts every good frame, rejected ones too. With 3, the third and sixth good
  // frames get 'X', and the resent third block is the fourth good frame. The random chance is
  // drawn only when the count has not already rejected the frame.
  bool reject = config_.rejectEvery > 0 && goodFrames_ % config_.rejectEvery == 0;
  if (!reject && config_.rejectRandom > 0) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    reject = chance(random_) < config_.rejectRandom;
  }
  if (reject) {
    ++rejects_;
    Send('X');
    return;
  }
  // writeIndex_ indexes flash_, so past kMaxBlocks the run fails instead of writing.
  if (writeIndex_ >= kMaxBlocks) {
    Fail("too-many-blocks");
    return;
  }
  flash_[static_cast<size_t>(writeIndex_)] = block;
  ++writeIndex_;
  ++sessionBlocks_;
  // Entries count blocks per session, since sessionBlocks_ restarts at each power-on: '10,10'
  // switches off after ten blocks of the first session and again after ten of the next.
  if (nextPowerCycle_ < config_.powerCycleAfter.size() &&
      sessionBlocks_ >= config_.powerCycleAfter[nextPowerCycle_]) {
    // Power lost right after programming the block, before its 'N'.
    ++nextPowerCycle_;
    ++restarts_;
    state_ = State::kOff;
    // The block stays written, no 'N' is sent, and the kOff case of Advance powers on again after
    // offMs.
    due_ = now + config_.offMs / 1000.0;
    return;
  }
  Send('N');
}

void Unit::Fail(const std::string& why) {
  // The first reason is kept; later failures only end the run.
  if (failure_.empty()) failure_ = why;
  state_ = State::kEnded;
  due_ = kNever;
}

bool Unit::Verified() const {
  if (state_ != State::kEnded || !failure_.empty()) return false;
  if (writeIndex_ != expectedBlocks_) return false;
  for (int block = 0; block < writeIndex_; ++block) {
    for (int k = 0; k < kBlockSize; ++k) {
      const int offset = block * kBlockSize + k;
      // Blocks past kFlashLength must be blank.
      const uint8_t want = offset < kFlashLength ? expected_[static_cast<size_t>(offset)] : 0xFF;
      if (flash_[static_cast<size_t>(block)][static_cast<size_t>(k)] != want) return false;
    }
  }
  return true;
}

// Counters and elapsed time only, the time with three decimals; the reason field appears only when
// the unit named a failure.
std::string ResultLine(const std::string& result, const Unit& unit, double elapsedS) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.3f", elapsedS);
  std::string line = "RESULT " + result;
  if (!unit.Failure().empty()) line += " reason=" + unit.Failure();
  line += " blocks=" + std::to_string(unit.Programmed()) +
          " expected=" + std::to_string(unit.ExpectedBlocks()) +
          " rejects=" + std::to_string(unit.Rejects()) +
          " bad=" + std::to_string(unit.BadFrames()) +
          " restarts=" + std::to_string(unit.Restarts()) + " elapsed=" + elapsed;
  return line;
}

std::optional<std::string> WriteDeviceMapEntry(const std::string& file, int com,
                                               const std::string& path) {
  // com 3 gives 'COM3', which is compared with each line's upper-cased key.
  const std::string name = "COM" + std::to_string(com);
  std::vector<std::string> lines;
  {
    // A missing file reads as no lines, so the result holds only the new entry.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      // Drop an earlier entry for the same port.
      std::string key = line.substr(0, line.find('='));
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      size_t first = key.find_first_not_of(" \t");
      key = first == std::string::npos ? "" : key.substr(first);
      for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      // A line is dropped only when it has an '=' and its trimmed, upper-cased key is the port: '
      // com3 = /dev/pts/4' goes for com 3, while 'COM30 = x' and lines without '=' stay.
      if (line.find('=') != std::string::npos && key == name) continue;
      lines.push_back(line);
    }
  }
  // The entry always goes last, wherever an earlier one stood.
  lines.push_back(name + " = " + path);

  std::error_code ec;
  const std::filesystem::path target(file);
  // A failure to create the directories is left for the write below to report.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // Writing a temporary file and renaming it over the target replaces the file whole, so a reader
  // sees either the old contents or the new.
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
    // Flushing before the check makes a failed write show in the stream state.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return "cannot write " + temp;
    }
  }
  std::filesystem::rename(temp, target, ec);
  // On a failed rename the temporary file is removed and the old file stays as it was.
  if (ec) {
    std::filesystem::remove(temp, ec);
    return "cannot replace " + file;
  }
  return std::nullopt;
}

}  // namespace unitsim
