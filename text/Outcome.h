#pragma once
// What a step of the program's logic leaves for its window to do, in this
// order: show an error box, then close the window that ran the step or end
// the program. The logic never shows a box or ends the process itself.
#include <optional>
#include <string>
#include <utility>

struct Outcome {
  enum class Then {
    kGoOn,         // nothing more
    kCloseWindow,  // the window that ran the step closes
    kEndProgram,   // the program ends with exitCode
  };

  std::optional<std::string> errorBox;  // the box's text, when there is one
  Then then = Then::kGoOn;
  int exitCode = 0;

  static Outcome None() { return {}; }
  static Outcome Box(std::string text) { return {std::move(text), Then::kGoOn, 0}; }
  static Outcome Close(std::optional<std::string> box = std::nullopt) {
    return {std::move(box), Then::kCloseWindow, 0};
  }
  static Outcome End(int code, std::optional<std::string> box = std::nullopt) {
    return {std::move(box), Then::kEndProgram, code};
  }

  bool EndsProgram() const { return then == Then::kEndProgram; }
  bool ClosesWindow() const { return then == Then::kCloseWindow; }
};
