// The resources that make the executable a Windows program of its own: the
// manifest, the icon and the version information, read back from the built
// updater, from a copy patched the way maker mode patches it, and (when the
// Windows test script names one in MIRVAL_MADE_UPDATER) from an updater that
// maker mode made.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/Packager.h"
#include "tests/support/TempDir.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An executable file loaded for its resources only.
class ResourceFile {
 public:
  // The file is mapped as data and image resource only, so its code never runs; Loaded reports
  // whether mapping succeeded.
  explicit ResourceFile(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_) FreeLibrary(module_);
  }
  // Copying is deleted so that FreeLibrary runs exactly once for each mapping.
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;
  bool Loaded() const { return module_ != nullptr; }

  // Returns a copy of the resource's bytes, or an empty vector when the type and name are not
  // found.
  std::vector<uint8_t> Bytes(LPCSTR type, LPCSTR name) const {
    HRSRC info = FindResourceA(module_, name, type);
    if (!info) return {};
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, info)));
    return data ? std::vector<uint8_t>(data, data + SizeofResource(module_, info)) : std::vector<uint8_t>{};
  }

 private:
  HMODULE module_;
};

// Reads a little-endian 16-bit value; for example, bytes 0x03 0x00 give 3.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The version information's string value of that name.
std::string VersionString(const std::vector<uint8_t>& info, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  // Only the U.S. English, code page 1200 string block is searched, so a value stored under
  // another block reads as empty.
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return {};
  return static_cast<const char*>(value);
}

void ExpectProgramResources(const std::string& path) {
  SCOPED_TRACE(path);
  ResourceFile file(path);
  ASSERT_TRUE(file.Loaded());

  // Type 24 is RT_MANIFEST; each expected part is matched as exact text anywhere in it.
  const auto manifest = file.Bytes(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
  const std::string text(manifest.begin(), manifest.end());
  for (const char* part : {"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
                           "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                           ">true/pm</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>"})
    EXPECT_NE(text.find(part), std::string::npos) << "manifest lacks " << part;

  // The icon group: 16, 32 and 48 pixels, 32 bits a pixel.
  const auto group = file.Bytes(MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1));
  // The group header is 6 bytes with the entry count at offset 4, followed by 14-byte entries;
  // three icons make 6 + 42 = 48 bytes.
  ASSERT_GE(group.size(), 6u);
  const uint16_t count = U16(group, 4);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<int> sizes;
  uint16_t id32 = 0;
  for (uint16_t k = 0; k < count; ++k) {
    // In each entry, byte 0 is the width, offset 6 holds the bit count and offset 12 holds the
    // RT_ICON id.
    const size_t entry = 6 + 14 * k;
    sizes.push_back(group[entry]);
    EXPECT_EQ(U16(group, entry + 6), 32) << "bits a pixel";
    // The id of the 32-pixel entry is remembered so that its picture can be fetched as type 3
    // (RT_ICON).
    if (group[entry] == 32) id32 = U16(group, entry + 12);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
  // The 32 x 32 picture: transparent corner, blue tile, yellow spark.
  const auto image = file.Bytes(MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(id32));
  // A 40-byte header, 32 x 32 pixels of 4 bytes each, and a 1-bit mask of 4 bytes per row: 40 +
  // 4096 + 128 = 4264 bytes.
  ASSERT_EQ(image.size(), 40u + 32 * 32 * 4 + 32 * 4);
  auto pixel = [&](int x, int y) {  // BGRA, rows bottom up
    // Rows are stored bottom up; pixel(5, 5) reads from 40 + ((31 - 5) * 32 + 5) * 4 = 3388.
    const size_t at = 40 + (static_cast<size_t>(31 - y) * 32 + x) * 4;
    // The stored blue-green-red-alpha order is returned as red, green, blue, alpha.
    return std::vector<int>{image[at + 2], image[at + 1], image[at], image[at + 3]};
  };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0x1d, 0x4e, 0x89, 255}));
  EXPECT_EQ(pixel(14, 16), (std::vector<int>{0xff, 0xc8, 0x2e, 255}));

  // Version information, as Explorer's Properties show it.
  DWORD ignored = 0;
  // The size query comes first because GetFileVersionInfoA needs a buffer at least that large.
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  EXPECT_EQ(VersionString(info, "ProductName"), "MIRVAL update");
  EXPECT_EQ(VersionString(info, "FileVersion"), MIRVAL_VERSION);
  EXPECT_EQ(VersionString(info, "ProductVersion"), MIRVAL_VERSION);
  EXPECT_FALSE(VersionString(info, "FileDescription").empty());
  EXPECT_NE(VersionString(info, "LegalCopyright").find("Copyright"), std::string::npos);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength));
  // Builds major.minor.build from the fixed version and leaves out the fourth part; for example,
  // MS 0x00010002 and LS 0x00030000 give "1.2.3".
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, MIRVAL_VERSION);
}

TEST(ProgramResources, BuiltUpdaterCarriesManifestIconAndVersion) { ExpectProgramResources(MIRVAL_UPDATE); }

// The copy is patched with variant '1' and saved under an updater-style name, and every resource
// check must still pass on it.
TEST(ProgramResources, PatchedCopyKeepsThemAsMakerModeWritesIt) {
  auto exe = ReadBytes(MIRVAL_UPDATE);
  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  ASSERT_EQ(EmbedImage(exe, std::span(reinterpret_cast<const uint8_t*>(hex.data()), hex.size()), '1',
                       "181114v_QORM6_v80_1.hex"),
            EmbedResult::kOk);
  TempDir dir;
  const std::string copy = dir / "QORM6_race_update_181114v_v80_1.exe";
  {
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  }
  ExpectProgramResources(copy);
}

TEST(ProgramResources, UpdaterMadeInMakerModeKeepsThem) {
  const char* made = std::getenv("MIRVAL_MADE_UPDATER");
  // The test is skipped when the variable is unset or empty.
  if (!made || !*made) GTEST_SKIP() << "MIRVAL_MADE_UPDATER names no updater made in maker mode";
  ExpectProgramResources(made);
}

}  // namespace
