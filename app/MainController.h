#pragma once
// The main window's logic: start-up, the COM selector, the upload button, the
// serial port's opening and closing, and the maker-mode gate.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "app/Settings.h"
#include "image/ImageStream.h"
#include "serial/SerialPort.h"
#include "text/Outcome.h"

inline constexpr char kMarkerFile[] = "c:\\test_trazon.txt";
inline constexpr char kMakerKeyword[] = "KILN_STOKED";
inline constexpr char kTemplateSwitch[] = "-n";
inline constexpr int32_t kComPortCount = 20;

// Product name shown in the title for a variant code.
const char* ProductName(uint8_t variantCode);

// "<product> <date>  (<variant>)"; the date ends at its first zero byte and a
// zero variant code shows as a blank.
std::string TitleFor(uint8_t variantCode, const uint8_t dateCode[6]);

// Text of entry index of the COM list: "COM1" for index 0.
std::string ComEntryText(int32_t index);

// The COM index that a text typed into the selector names: "COMn" in any
// case, n from 1 up without a leading zero, is index n - 1, also beyond the
// list's 20 entries; anything else is -1.
int32_t ComIndexForText(const std::string& text);

// True when one whitespace-separated word of the file equals the keyword.
// Words longer than 255 characters never match.
bool HoldsMakerKeyword(std::FILE* file);

class MainController {
 public:
  // args: the command-line arguments after the program name.
  MainController(MainView& view, std::vector<std::string> args)
      : view_(view), args_(std::move(args)) {}

  // Start-up. An outcome that ends the program comes before the window is
  // ever shown: a missing image, maker mode's work, an empty image header.
  Outcome CreateForm();
  // Saves the settings and releases the image stream; the window closes
  // whatever the outcome's box says.
  Outcome CloseForm();
  // index: the selected entry of the COM list, -1 for none.
  void ComChange(int32_t index);
  // One upload run, from opening the port to closing it; returns once the
  // dialog has closed, or at once with the box of a port that cannot be opened.
  Outcome Upload();

  // 0 when the port is open, 1 when it cannot be opened.
  int OpenPort();
  void ClosePort();
  void CheckMakerMode();

  std::unique_ptr<ImageStream> Stream;
  std::string SettingsFileName;
  std::unique_ptr<Settings> SettingsObject;
  int32_t MakerMode = 0;
  uint8_t VariantCode = 0;
  int32_t ComIndex = 0;
  char PortName[64] = {};
  // The open port from OpenPort to ClosePort; empty otherwise.
  std::unique_ptr<SerialPort> Port;

 private:
  MainView& view_;
  std::vector<std::string> args_;
};
