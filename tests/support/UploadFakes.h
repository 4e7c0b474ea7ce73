#pragma once
// An in-memory port and a recording dialog for driving an upload run.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/PortIo.h"
#include "text/Outcome.h"
#include "upload/UploadView.h"

// Bytes "from the unit" wait in rx; every write is kept as one string.
class ScriptPort final : public PortIo {
 public:
  void Arrive(const std::string& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }
  uint32_t BytesWaiting() override { return static_cast<uint32_t>(rx.size()); }
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    ++reads;
    uint32_t got = 0;
    while (got < n && !rx.empty()) {
      buffer[got++] = static_cast<uint8_t>(rx.front());
      rx.pop_front();
    }
    return got;
  }
  void Write(const uint8_t* bytes, uint32_t n) override {
    writes.emplace_back(reinterpret_cast<const char*>(bytes), n);
  }

  std::deque<char> rx;
  std::vector<std::string> writes;
  int reads = 0;
};

class RecordingView final : public UploadView {
 public:
  void SetCaption(const std::string& text) override { calls.push_back("Caption=" + text); }
  void SetLabelInfo(const std::string& text) override { calls.push_back("LabelInfo=" + text); }
  void SetLabelInfo1(const std::string& text) override { calls.push_back("LabelInfo1=" + text); }
  void SetLabelInfo2(const std::string& text) override { calls.push_back("LabelInfo2=" + text); }
  void SetProgress(int position) override {
    progress.push_back(position);
    calls.push_back("Progress=" + std::to_string(position));
  }
  // What the dialog does with a tick's outcome: shows its box, then closes.
  void Take(const Outcome& outcome) {
    if (outcome.errorBox) boxes.push_back(*outcome.errorBox);
    if (outcome.ClosesWindow()) ++closes;
  }

  std::vector<std::string> calls;
  std::vector<int> progress;
  std::vector<std::string> boxes;
  int closes = 0;
};
