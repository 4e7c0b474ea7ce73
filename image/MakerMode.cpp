#include "image/MakerMode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <system_error>

#include "image/Container.h"
#include "image/Packager.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "text/Format.h"
#include "text/Texts.h"

namespace fs = std::filesystem;
using texts::Format;

namespace {

// A file built under a hidden temporary name beside its final path and
// renamed into place only once it is complete, so that a failure never
// leaves a partial file behind nor touches an earlier file of that name.
class PendingFile {
 public:
  explicit PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)) {}
  // An output that was never committed does not stay behind.
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file; false when the directory takes no new file
  // or the final name is taken by a directory.
  bool Create(std::optional<fs::perms> mode) {
    std::error_code error;
    if (fs::is_directory(finalPath_, error)) return false;
    const fs::path target(finalPath_);
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(entropy()));
      const fs::path temp = target.parent_path() / ("." + target.filename().string() + suffix);
      // Never someone else's file. (The C library's exclusive "x" mode is not
      // in every Windows runtime, so the name is tested first; the random
      // suffix keeps the gap harmless.)
      if (fs::exists(temp, error)) continue;
      file_ = std::fopen(temp.string().c_str(), "wb");
      if (!file_) return false;
      tempPath_ = temp.string();
      break;
    }
    if (!file_) return false;
    if (mode) {
      fs::permissions(tempPath_, *mode, fs::perm_options::replace, error);
      if (error) {
        Discard();
        return false;
      }
    }
    return true;
  }

  // Writes all bytes; false when fewer were written.
  bool Write(std::span<const uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }

  // Closes the file; false when buffered bytes could not be written.
  bool Close() {
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

  // Puts the complete file in place of any earlier one.
  bool Commit() {
    std::error_code error;
    fs::rename(tempPath_, finalPath_, error);
    if (error) return false;
    tempPath_.clear();
    return true;
  }

  // Removes the temporary file; the final name is left as it was.
  void Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!tempPath_.empty()) std::remove(tempPath_.c_str());
    tempPath_.clear();
  }

 private:
  std::string finalPath_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
};

// The size of an open file found by seeking to its end, then back to its
// start; -1 when it cannot be found.
long FileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;

Bytes Allocate(long size) {
  if (size < 0) return nullptr;
  return Bytes(static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1)));
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The message's box, then the end of the program. Any unfinished output is
// removed first, so that nothing half-written stays behind while the box is up.
Outcome Fail(PendingFile* pending, const std::string& message) {
  if (pending) pending->Discard();
  return Outcome::End(0, message);
}

}  // namespace

Outcome WriteTemplate() {
  const std::string path = (fs::path(CurrentDirectory()) / "free.hex").string();
  const auto image = TemplateImage();
  PendingFile output(path);
  // The new file gets the usual mode for new files, as with "wb".
  if (!output.Create(std::nullopt) || !output.Write(image) || !output.Close() || !output.Commit())
    return Fail(&output, Format(texts::kOutputCantBeOpen, path.c_str()));
  return Outcome::End(0);
}

Outcome PackImage(const char* hexFileName) {
  const std::string name = hexFileName;
  auto fail = [](const std::string& message) { return Fail(nullptr, message); };

  if (const int position = CheckHexFileName(name); position != 0) {
    return fail(Format(texts::kBadFileFormat, position, name.c_str()));
  }

  const std::string exePath = ExecutablePath();
  const std::string ownFile = OwnExecutableFile();
  File exeFile(std::fopen(ownFile.c_str(), "rb"));
  if (!exeFile) return fail(Format(texts::kExeCantBeOpen, exePath.c_str()));

  // Only a regular file: a folder or a FIFO is refused as a file that cannot be opened.
  File hexFile(OpenRegularFile(name));
  if (!hexFile) return fail(Format(texts::kHexCantBeOpen, name.c_str()));

  // The file must fit into the payload area; refused before any output exists.
  const long hexSize = FileSize(hexFile.get());
  if (hexSize > static_cast<long>(container::kPayloadSize))
    return fail(Format(texts::kHexTooLarge, name.c_str()));

  const std::string outputName = OutputNameFor(name);
  std::error_code error;
  const auto exeMode = fs::status(ownFile, error).permissions() & fs::perms::all;
  PendingFile output(outputName);
  if (error || !output.Create(exeMode))
    return fail(Format(texts::kOutputCantBeOpen, outputName.c_str()));
  // From here on every failure removes the unfinished output.
  auto failOutput = [&output](const std::string& message) { return Fail(&output, message); };

  const long exeSize = FileSize(exeFile.get());
  Bytes exe = Allocate(exeSize);
  if (!exe) return failOutput(Format(texts::kExeAllocError, static_cast<int>(exeSize)));

  Bytes hex = Allocate(hexSize);
  if (!hex) return failOutput(Format(texts::kHexAllocError, static_cast<int>(hexSize)));

  const auto exeLength = static_cast<size_t>(exeSize);
  if (std::fread(exe.get(), 1, exeLength, exeFile.get()) != exeLength) return failOutput(texts::kExeLoadError);
  exeFile.reset();

  const auto hexLength = static_cast<size_t>(hexSize);
  if (std::fread(hex.get(), 1, hexLength, hexFile.get()) != hexLength) return failOutput(texts::kHexLoadError);
  hexFile.reset();

  switch (EmbedImage({exe.get(), exeLength}, {hex.get(), hexLength}, VariantOfName(name), name)) {
    case EmbedResult::kOk:
      break;
    case EmbedResult::kNoHeader:
      return failOutput(texts::kExeSyncError);
    case EmbedResult::kTooLarge:
      return failOutput(Format(texts::kHexTooLarge, name.c_str()));
  }

  if (!output.Write({exe.get(), exeLength}) || !output.Close()) return failOutput(texts::kExeStoreError);
  if (!output.Commit()) return failOutput(Format(texts::kOutputCantBeOpen, outputName.c_str()));
  return Outcome::End(0);
}
