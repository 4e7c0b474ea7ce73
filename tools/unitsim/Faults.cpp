#include "tools/unitsim/Faults.h"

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
  std::string out;
  PlainNoise(out);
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
