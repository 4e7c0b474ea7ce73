#pragma once
// An in-memory port: the test queues what the unit sends and reads back what
// the host wrote, each write kept apart.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "serial/PortIo.h"

class MemoryPort final : public PortIo {
 public:
  void Feed(const std::string& bytes) { incoming_.insert(incoming_.end(), bytes.begin(), bytes.end()); }
  uint32_t BytesWaiting() override { return static_cast<uint32_t>(incoming_.size()); }
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    const uint32_t count = std::min<uint32_t>(n, static_cast<uint32_t>(incoming_.size()));
    std::copy_n(incoming_.begin(), count, buffer);
    incoming_.erase(incoming_.begin(), incoming_.begin() + count);
    return count;
  }
  void Write(const uint8_t* bytes, uint32_t n) override { writes.emplace_back(bytes, bytes + n); }

  // Everything written so far, as one string.
  std::string Written() const {
    std::string all;
    for (const auto& w : writes) all.append(w.begin(), w.end());
    return all;
  }
  std::vector<std::vector<uint8_t>> writes;

 private:
  std::deque<uint8_t> incoming_;
};
