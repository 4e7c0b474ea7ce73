/*
 * Fills a Config from unitsim's arguments. A flag option sets its bool. Any other name must appear
 * in kValueOptions and takes the next argument as its value, which ParseInt or ParseDouble checks
 * against that option's range. The first bad option stops parsing and returns its error text, so
 * config may already be partly filled. Checks that involve more than one option run only after the
 * whole list has been read.
 */
#include "tools/unitsim/Args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace unitsim {

namespace {

// Base 0 lets strtol read hex and octal as well as decimal: "0x10" gives 16 and "010" gives 8. The
// empty check is needed because strtol reads "" as 0 with end already at the terminator, which
// would pass as a value of 0. A trailing character such as "5ms" fails on *end, and an
// out-of-range number fails on errno.
bool ParseInt(const std::string& text, long min, long max, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

// The range test is written negated so that NaN, which fails every comparison, is rejected as
// well. An overflow to infinity also lands outside the range, so errno is not needed here.
bool ParseDouble(const std::string& text, double min, double max, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !(v >= min && v <= max)) return false;
  value = v;
  return true;
}

// These are the options that take a value. Each name here needs its own branch in ParseArgs,
// because a listed name without one would use up its value and then do nothing.
const std::string kValueOptions[] = {
    "--variant", "--page-size", "--erase-ms", "--reject-every", "--reject-random", "--seed",
    "--noise", "--noise-letters", "--power-cycle-after", "--announce-ms", "--off-ms", "--start-ms", "--timeout", "--expect-hex",
    "--expect-raw", "--device-map", "--com"};

}  // namespace

// The ranges and defaults stated here repeat the ones that ParseArgs and Config enforce, so a
// change to one should be made in the others too.
std::string Usage() {
  return "usage: unitsim (--expect-hex FILE | --expect-raw FILE) [options]\n"
         "  --variant C            announce byte (default A)\n"
         "  --page-size N          FLASH page size in bytes, 0..65535 (default 256)\n"
         "  --erase-ms N           erase time (default 100)\n"
         "  --reject-every K       answer every K-th good frame with 'X' (K >= 2)\n"
         "  --reject-random P      answer a good frame with 'X' with chance P (< 1)\n"
         "  --seed S               seed for --reject-random and the noise\n"
         "  --noise N              N noise bytes before each announce, none of them\n"
         "                         a byte the host acts on\n"
         "  --noise-letters N      N noise bytes before the first announce, about half\n"
         "                         of them the protocol's letters (O D P N X and the\n"
         "                         announce), never the handshake in order up to a 'P'\n"
         "  --noise-letters-every-power-on  the same before each announce after a power\n"
         "                         cycle too (the host may take that noise for the unit)\n"
         "  --wrong-announce       announce a wrong byte first for a while\n"
         "  --power-cycle-after K[,K...]  switch off after K blocks, then start over\n"
         "  --no-page-size         first 'P' without its page-size bytes\n"
         "  --pace                 hold each byte for its wire time at 38400 baud,\n"
         "                         on absolute deadlines\n"
         "  --announce-ms N        announce interval (default 30)\n"
         "  --off-ms N             silence of a power cycle (default 300)\n"
         "  --start-ms N           switch the unit on N ms after the host opens the line\n"
         "  --timeout S            give up after S seconds\n"
         "  --device-map FILE --com N   write \"COMN = PATH\" into a device map\n"
         "Prints the pty path first and a RESULT line last; exit 0 when the image verified.\n"
         "RESULT ends with program=S (from the unit's 'P' to the end mark) and\n"
         "reply_med=MS reply_p99=MS (the host's reply after an 'N' or 'X') and late=S\n"
         "(the time the unit's own 'N' and 'X' left after their deadlines, in all);\n"
         "'-' when not measured.\n"
         "An end mark before the whole image was programmed (also one that comes\n"
         "while the unit is not programming) ends the run with\n"
         "\"RESULT fail reason=end-mark-before-image ...\".\n";
}

std::optional<std::string> ParseArgs(const std::vector<std::string>& args, Config& config) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& name = args[k];
    // The lambda moves k past the value it takes, so the loop never reads a value as an option
    // name. It fails when the option is the last argument.
    auto value = [&](std::string& out) {
      if (k + 1 >= args.size()) return false;
      out = args[++k];
      return true;
    };
    std::string text;
    long n = 0;
    double d = 0;
    // Flags take no value. For value options the later one wins when repeated, except
    // --power-cycle-after, which appends.
    if (name == "--wrong-announce") {
      config.wrongAnnounce = true;
    } else if (name == "--no-page-size") {
      config.noPageSize = true;
    } else if (name == "--noise-letters-every-power-on") {
      config.noiseLettersEveryPowerOn = true;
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
    } else if (name == "--noise-letters") {
      if (!ParseInt(text, 0, 100000, n)) return "bad --noise-letters " + text;
      config.noiseLetters = static_cast<int>(n);
    } else if (name == "--power-cycle-after") {
      // The value is a comma-separated list, and each item must be 1..kMaxBlocks. An empty item,
      // as in "3,,4", fails because ParseInt rejects the empty string, while a trailing comma, as
      // in "3,", still gives just 3.
      std::stringstream list(text);
      for (std::string item; std::getline(list, item, ',');) {
        if (!ParseInt(item, 1, kMaxBlocks, n)) return "bad --power-cycle-after " + text;
        config.powerCycleAfter.push_back(static_cast<int>(n));
      }
    } else if (name == "--announce-ms") {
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
  // This fails both when neither option is given and when both are.
  if (config.expectHex.empty() == config.expectRaw.empty())
    return std::string("give exactly one of --expect-hex and --expect-raw");
  // --com accepts only 1..255, so a com of 0 means it was never given; the two options must be
  // given together or not at all.
  if (config.deviceMap.empty() != (config.com == 0))
    return std::string("--device-map and --com go together");
  return std::nullopt;
}

}  // namespace unitsim
