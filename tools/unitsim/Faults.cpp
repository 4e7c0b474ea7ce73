#include "tools/unitsim/Faults.h"

#include <algorithm>

namespace unitsim {

namespace {

// A byte the unit announces while it announces wrongly: none of the bytes
// the host acts on.
uint8_t WrongAnnounceByte(uint8_t variant) { return variant == '?' ? '!' : '?'; }

}  // namespace

bool ProtocolLetter(uint8_t byte, uint8_t variant) {
  return byte == variant || byte == 'O' || byte == 'D' || byte == 'P' || byte == 'N' || byte == 'X';
}

std::string Faults::PowerUpNoise() {
  ++powerOns_;
  std::string out;
  PlainNoise(out);
  if (powerOns_ == 1 || config_.noiseLettersEveryPowerOn) LetterNoise(out);
  return out;
}

void Faults::PlainNoise(std::string& out) {
  std::uniform_int_distribution<int> byteDist(0, 255);
  for (int k = 0; k < config_.noise;) {
    const auto b = static_cast<uint8_t>(byteDist(random_));
    if (ProtocolLetter(b, config_.variant)) continue;
    out.push_back(static_cast<char>(b));
    ++k;
  }
}

// About half the bytes are the protocol's letters, the announce among them.
// The noise never holds the handshake in order up to a 'P' (announce, 'O',
// 'D', 'P'): no host could tell that from a unit, so it is left out; any
// shorter part of the order may appear.
void Faults::LetterNoise(std::string& out) {
  const uint8_t letters[] = {config_.variant, 'O', 'D', 'P', 'N', 'X'};
  std::uniform_int_distribution<int> byteDist(0, 255);
  std::uniform_int_distribution<int> letterDist(0, 5);
  std::bernoulli_distribution isLetter(0.5);
  int stage = 0;  // 1: an announce; 2: an 'O' after it; 3: a 'D' after that
  for (int k = 0; k < config_.noiseLetters;) {
    uint8_t b = 0;
    if (isLetter(random_)) {
      b = letters[letterDist(random_)];
    } else {
      b = static_cast<uint8_t>(byteDist(random_));
      if (ProtocolLetter(b, config_.variant)) continue;
    }
    if (b == config_.variant) {
      stage = 1;
    } else if (b == 'O' && stage >= 1) {
      stage = std::max(stage, 2);
    } else if (b == 'D' && stage >= 2) {
      stage = 3;
    } else if (b == 'P' && stage >= 3) {
      continue;
    }
    out.push_back(static_cast<char>(b));
    ++k;
  }
}

void Faults::StartAnnouncing(double now) {
  if (config_.wrongAnnounce && !wrongDone_) wrongUntil_ = now + config_.wrongAnnounceMs / 1000.0;
}

uint8_t Faults::AnnounceByte(double now) {
  if (config_.wrongAnnounce && !wrongDone_ && now < wrongUntil_)
    return WrongAnnounceByte(config_.variant);
  wrongDone_ = true;
  return config_.variant;
}

bool Faults::RejectGoodFrame() {
  ++goodFrames_;
  if (config_.rejectEvery > 0 && goodFrames_ % config_.rejectEvery == 0) return true;
  if (config_.rejectRandom > 0) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    return chance(random_) < config_.rejectRandom;
  }
  return false;
}

bool Faults::PowerCycleNow(int sessionBlocks) {
  if (nextPowerCycle_ >= config_.powerCycleAfter.size() ||
      sessionBlocks < config_.powerCycleAfter[nextPowerCycle_])
    return false;
  ++nextPowerCycle_;
  return true;
}

bool Faults::OmitPageSize() {
  if (!config_.noPageSize || pageSizeOmitted_) return false;
  pageSizeOmitted_ = true;
  return true;
}

}  // namespace unitsim
