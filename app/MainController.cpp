/*
 * Runs the main window's logic. Start-up loads the embedded image resource, puts its variant and
 * date in the title, restores the saved position and COM choice, and may do maker-mode work
 * instead of showing the window. Upload opens the port for ComIndex, builds the dialog over Stream
 * and Port, and runs it modally. CloseForm saves the settings.
 */
#include "app/MainController.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/Placement.h"
#include "image/Container.h"
#include "image/MakerMode.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Resource.h"
#include "upload/Uploadhex.h"
#include "text/Format.h"
#include "text/Texts.h"

const char* ProductName(uint8_t variantCode) { return texts::TitleProductName(variantCode); }

std::string TitleFor(uint8_t variantCode, const uint8_t dateCode[6]) {
  std::string date;
  // A date field with no zero byte still ends after kDateLength characters.
  for (size_t k = 0; k < container::kDateLength && dateCode[k] != 0; ++k)
    date += static_cast<char>(dateCode[k]);
  const char variant = variantCode == 0 ? ' ' : static_cast<char>(variantCode);
  return std::string(ProductName(variantCode)) + " " + date + "  (" + variant + ")";
}

std::string ComEntryText(int32_t index) { return texts::Format(texts::kComEntry, index + 1); }

int32_t ComIndexForText(const std::string& text) {
  // "COM" in any case, then the port number: digits without a leading zero.
  constexpr std::string_view kPrefix = "COM";
  // A length of 4 to 13 allows one to ten digits, which int64 holds without overflow; for example
  // "com7" passes the prefix test and gives index 6.
  if (text.size() <= kPrefix.size() || text.size() > kPrefix.size() + 10) return -1;
  for (size_t k = 0; k < kPrefix.size(); ++k) {
    const char c = text[k] >= 'a' && text[k] <= 'z' ? static_cast<char>(text[k] - 32) : text[k];
    if (c != kPrefix[k]) return -1;
  }
  // Port numbers start at 1, so a valid text gives an index of 0 or more and never the failure
  // value -1.
  if (text[kPrefix.size()] == '0') return -1;
  int64_t port = 0;
  for (size_t k = kPrefix.size(); k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return -1;
    port = port * 10 + (text[k] - '0');
  }
  if (port > INT32_MAX) return -1;
  return static_cast<int32_t>(port - 1);
}

bool HoldsMakerKeyword(std::FILE* file) {
  constexpr size_t kWordMax = 255;
  bool found = false;
  std::string word;
  bool tooLong = false;
  auto endWord = [&] {
    if (!word.empty() && !tooLong && word == kMakerKeyword) found = true;
    word.clear();
    tooLong = false;
  };
  // Whitespace is a space or tab through carriage return. A word past 255 characters only sets
  // tooLong, so its cut prefix cannot match.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      endWord();
    } else if (word.size() < kWordMax) {
      word += static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  endWord();
  return found;
}

Outcome MainController::CreateForm() {
  // The name is upper-cased in a zeroed 256-byte buffer, so a longer name is cut to 255
  // characters.
  char name[256] = {};
  std::strncpy(name, kImageResourceName, sizeof name - 1);
  for (char* p = name; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);

  Stream.reset();
  const auto resource = FindResourceBytes(name, kImageResourceType);
  if (!resource) return Outcome::End(0, texts::Format(texts::kResourceNotFound, name));
  Stream = std::make_unique<ImageStream>(*resource);

  Stream->Seek(container::kVariantOffset);
  VariantCode = 0;
  // VariantCode is zeroed first, so a read that stores nothing leaves 0 and start-up ends below
  // with the no-hex message.
  Stream->Read(&VariantCode, 1);
  uint8_t dateCode[container::kDateLength] = {};
  Stream->Seek(container::kDateOffset);
  Stream->Read(dateCode, sizeof dateCode);
  view_.SetTitle(TitleFor(VariantCode, dateCode));

  SettingsFileName = kSettingsFileName;
  SettingsObject = std::make_unique<Settings>(SettingsFileName);
  ComIndex = LoadSettings(*SettingsObject, view_, view_.Monitors());
  view_.SelectComEntry(ComIndex);

  CheckMakerMode();
  // In maker mode with an argument, "-n" writes a template and any other first argument is packed
  // as a file; either outcome is returned.
  if (MakerMode == 1 && !args_.empty())
    return args_[0] == kTemplateSwitch ? WriteTemplate() : PackImage(args_[0].c_str());

  if (VariantCode == 0) return Outcome::End(0, texts::kNoHexIncluded);
  return Outcome::None();
}

Outcome MainController::CloseForm() {
  Outcome outcome;
  if (!SaveSettings(*SettingsObject, view_, ComIndex))
    outcome = Outcome::Box(texts::Format(texts::kUnableToWrite, ProfilePath(SettingsFileName).c_str()));
  Stream.reset();
  return outcome;
}

void MainController::ComChange(int32_t index) { ComIndex = index; }

void MainController::CheckMakerMode() {
  MakerMode = 0;
  std::FILE* file = OpenRegularFile(NativePath(kMarkerFile));
  if (!file) return;
  if (HoldsMakerKeyword(file)) MakerMode = 1;
  std::fclose(file);
}

int MainController::OpenPort() {
  const int32_t number = PortNumberOf(ComIndex);
  // The name is formatted before opening, so the failure box can name the port; a ComIndex of -1
  // gives "COM0".
  std::snprintf(PortName, sizeof PortName, "COM%d", number);
  Port = SerialPort::Open(number);
  if (!Port) return 1;
  return 0;
}

void MainController::ClosePort() { Port.reset(); }

Outcome MainController::Upload() {
  if (OpenPort() != 0) return Outcome::Box(texts::Format(texts::kPortCantBeOpen, PortName));
  // The run reads the image through the main window's stream (an empty one
  // loads like an empty text) and talks to the unit through its port.
  ImageStream noImage({});
  std::unique_ptr<UploadDialog> dialog =
      view_.CreateUploadDialog({Stream ? *Stream : noImage, VariantCode, *Port});

  // The dialog is centred over the main window and placed 60 design pixels below its top, which is
  // 90 pixels at 144 DPI.
  dialog->SetLeft(view_.Left() + (view_.Width() - dialog->Width()) / 2);
  dialog->SetTop(view_.Top() + forms::Scaled(60, view_.Dpi()));
  FitWindowToMonitor(*dialog, view_.Monitors());

  dialog->WatchPort(*Port);
  // The run starts before the modal loop and stops after it returns, while the port is still open.
  dialog->Run().Start();
  dialog->ShowModal();
  dialog->Run().Stop();
  ClosePort();
  // The dialog is destroyed before the local noImage leaves scope, because its run may read
  // through it.
  dialog.reset();
  return Outcome::None();
}
