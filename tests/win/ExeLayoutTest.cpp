// Maker mode patches a byte copy of the running executable where it finds the
// marker text. In the Windows executable that must be the image resource,
// stored whole and unaltered, and nothing else but the program's own literal.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/Container.h"
#include "image/Packager.h"
#include "image/Scrambler.h"
#include "tests/support/TempDir.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, which the
// test without the resource guards against.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Offsets of every occurrence of the 25-character marker text.
std::vector<size_t> MarkerOffsets(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> found;
  const auto* marker = reinterpret_cast<const uint8_t*>(container::kMarkerLiteral);
  // Each search resumes one byte past the last hit, so overlapping occurrences are also counted.
  for (auto it = bytes.begin();;) {
    it = std::search(it, bytes.end(), marker, marker + container::kMarkerLength);
    if (it == bytes.end()) return found;
    found.push_back(static_cast<size_t>(it - bytes.begin()));
    ++it;
  }
}

// The "HEX_FILE" resource of an executable file, loaded as data.
std::vector<uint8_t> ResourceOfFile(const std::string& path) {
  // The file is mapped only as data and resources, so none of its code runs; an unloadable file or
  // a missing resource gives an empty vector.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return {};
  std::vector<uint8_t> bytes;
  if (HRSRC info = FindResourceA(module, "HEX_FILE", "HEX")) {
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, info)));
    // The bytes are copied out here because the resource data points into the mapped module, which
    // is freed just below.
    if (data) bytes.assign(data, data + SizeofResource(module, info));
  }
  FreeLibrary(module);
  return bytes;
}

}  // namespace

TEST(WindowsExeLayoutTest, ImageStandsWholeOnceBesideTheProgramsOwnLiteral) {
  const auto exe = ReadBytes(MIRVAL_UPDATE);
  const auto image = ReadBytes(MIRVAL_IMAGE_BIN);
  // The reference image must have the container's fixed size before the executable is searched for
  // it.
  ASSERT_EQ(image.size(), container::kImageSize);

  const auto offsets = MarkerOffsets(exe);
  // Exactly two hits are expected: one inside the image resource and one in the program's own
  // data.
  ASSERT_EQ(offsets.size(), 2u) << "the resource and the program's own marker literal";
  const auto header = FindImageHeader(exe);
  ASSERT_TRUE(header.has_value());
  // The reference image must match the executable byte for byte, starting at the header
  // FindImageHeader reports.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), exe.begin() + static_cast<ptrdiff_t>(*header)));

  // Whichever hit is not the image header must be the program's literal.
  const size_t literal = offsets[0] == *header ? offsets[1] : offsets[0];
  EXPECT_EQ(std::memcmp(&exe[literal], container::kMarkerLiteral, 34), 0);
}

TEST(WindowsExeLayoutTest, ProgramWithoutTheResourceHasOnlyItsLiteral) {
  const auto exe = ReadBytes(MIRVAL_UPDATE_NORES);
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(MarkerOffsets(exe).size(), 1u);
  // Without the resource, the program's own literal alone must not be taken for an image header.
  EXPECT_FALSE(FindImageHeader(exe).has_value()) << "maker mode reports EXE SYNC error";
}

TEST(WindowsExeLayoutTest, PatchingTheFileByMarkerChangesTheResourceWindowsLoads) {
  auto exe = ReadBytes(MIRVAL_UPDATE);
  // A small Intel HEX text: one four-byte data record and the end-of-file record.
  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  const std::string name = "181114v_QORM6_v80_2.hex";
  // EmbedImage rewrites the image inside the byte copy in place, with variant '2' and the file
  // name.
  ASSERT_EQ(EmbedImage(exe, std::span(reinterpret_cast<const uint8_t*>(hex.data()), hex.size()),
                       '2', name),
            EmbedResult::kOk);

  TempDir dir;
  const std::string copy = dir / "copy.exe";
  {
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  }
  // Loading the written copy through the Windows resource loader shows that the patched bytes are
  // the ones Windows returns for HEX_FILE.
  const auto resource = ResourceOfFile(copy);
  ASSERT_EQ(resource.size(), container::kImageSize);
  EXPECT_EQ(resource[container::kVariantOffset], '2');
  // The date field must hold "181114", the name's leading digits.
  EXPECT_EQ(std::string(resource.begin() + container::kDateOffset,
                        resource.begin() + container::kDateOffset + container::kDateLength),
            "181114");
  // The scrambler is reset first, and then the payload is decoded one byte per hex character, in
  // order from the payload offset.
  ResetScrambler();
  std::string decoded;
  for (size_t k = 0; k < hex.size(); ++k)
    decoded += static_cast<char>(DecodeByte(resource[container::kPayloadOffset + k]));
  EXPECT_EQ(decoded, hex);
}
