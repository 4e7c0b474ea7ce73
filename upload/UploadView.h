#pragma once
#include <string>

// What an upload run needs of its dialog window.
class UploadView {
 public:
  virtual ~UploadView() = default;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetLabelInfo(const std::string& text) = 0;
  virtual void SetLabelInfo1(const std::string& text) = 0;
  virtual void SetLabelInfo2(const std::string& text) = 0;
  virtual void SetProgress(int position) = 0;
};
