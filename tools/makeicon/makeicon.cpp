// Writes the program's icon as a Windows .ico file with 16 x 16, 32 x 32 and
// 48 x 48 images (32-bit colour with alpha): a yellow spark on a blue rounded
// tile, the picture that the Qt windows draw at 32 x 32. Runs on the build
// machine; the Windows build compiles the file into the executable.
//
//   makeicon OUTPUT.ico
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// The picture, in the coordinates of the 32 x 32 image.
constexpr double kTileLeft = 1, kTileRight = 31, kTileRadius = 6;
constexpr std::array<std::array<double, 2>, 6> kBolt{{{18, 3}, {8, 18}, {15, 18}, {12, 29}, {24, 12}, {17, 12}}};
struct Rgb {
  double r, g, b;
};
constexpr Rgb kBlue{0x1d, 0x4e, 0x89};
constexpr Rgb kYellow{0xff, 0xc8, 0x2e};

bool InTile(double x, double y) {
  if (x < kTileLeft || x > kTileRight || y < kTileLeft || y > kTileRight) return false;
  const double inner0 = kTileLeft + kTileRadius, inner1 = kTileRight - kTileRadius;
  const double cx = x < inner0 ? inner0 : x > inner1 ? inner1 : x;
  const double cy = y < inner0 ? inner0 : y > inner1 ? inner1 : y;
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kTileRadius * kTileRadius;
}

bool InBolt(double x, double y) {  // even-odd rule
  bool inside = false;
  for (size_t i = 0, j = kBolt.size() - 1; i < kBolt.size(); j = i++) {
    const auto& a = kBolt[i];
    const auto& b = kBolt[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One image: BITMAPINFOHEADER, the colour rows and the mask rows, bottom up.
std::vector<uint8_t> IconImage(int size) {
  constexpr int kSamples = 4;  // per axis, for smooth edges
  const double scale = 32.0 / size;
  std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = (x + (sx + 0.5) / kSamples) * scale;
          const double py = (y + (sy + 0.5) / kSamples) * scale;
          if (!InTile(px, py)) continue;
          const Rgb& c = InBolt(px, py) ? kYellow : kBlue;
          r += c.r, g += c.g, b += c.b, covered += 1;
        }
      }
      uint8_t* p = &bgra[(static_cast<size_t>(size - 1 - y) * size + x) * 4];
      if (covered > 0) {
        p[0] = static_cast<uint8_t>(b / covered + 0.5);
        p[1] = static_cast<uint8_t>(g / covered + 0.5);
        p[2] = static_cast<uint8_t>(r / covered + 0.5);
        p[3] = static_cast<uint8_t>(255 * covered / (kSamples * kSamples) + 0.5);
      }
    }
  }
  const int maskRow = (size + 31) / 32 * 4;
  std::vector<uint8_t> mask(static_cast<size_t>(maskRow) * size, 0);
  for (int row = 0; row < size; ++row)
    for (int x = 0; x < size; ++x)
      if (bgra[(static_cast<size_t>(row) * size + x) * 4 + 3] == 0)
        mask[static_cast<size_t>(row) * maskRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));

  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(size));
  Put32(out, static_cast<uint32_t>(size * 2));  // colour and mask
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(bgra.size() + mask.size()));
  for (int k = 0; k < 4; ++k) Put32(out, 0);
  out.insert(out.end(), bgra.begin(), bgra.end());
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makeicon OUTPUT.ico\n");
    return 2;
  }
  const int sizes[] = {16, 32, 48};
  std::vector<std::vector<uint8_t>> images;
  for (int size : sizes) images.push_back(IconImage(size));

  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);  // icon
  Put16(file, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t k = 0; k < images.size(); ++k) {
    file.push_back(static_cast<uint8_t>(sizes[k]));
    file.push_back(static_cast<uint8_t>(sizes[k]));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);   // planes
    Put16(file, 32);  // bits per pixel
    Put32(file, static_cast<uint32_t>(images[k].size()));
    Put32(file, offset);
    offset += static_cast<uint32_t>(images[k].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
