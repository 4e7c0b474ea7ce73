// Build-time packer: writes the 131104-byte embedded image for an Intel HEX
// file named by the maker-mode convention, or the empty template without one.
//   packhex OUTPUT [HEXFILE]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/Packager.h"

int main(int argc, char* argv[]) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: packhex OUTPUT [HEXFILE]\n");
    return 2;
  }
  // The image starts as the template. With no HEXFILE, or an empty one, the template is written
  // out unchanged.
  std::vector<uint8_t> image = TemplateImage();
  if (argc == 3 && argv[2][0] != 0) {
    const std::string name = std::filesystem::path(argv[2]).filename().string();
    // Only the file name, not its directory, has to follow the convention. A nonzero result is the
    // position where the name goes wrong, and the name also picks the variant passed to
    // EmbedImage.
    if (const int pos = CheckHexFileName(name); pos != 0) {
      std::fprintf(stderr, "packhex: %s: bad file name at position %d\n", argv[2], pos);
      return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "packhex: cannot read %s\n", argv[2]);
      return 1;
    }
    // The whole HEX file is read as raw bytes.
    const std::vector<uint8_t> hex{std::istreambuf_iterator<char>(in), {}};
    const EmbedResult result = EmbedImage(image, hex, VariantOfName(name), name);
    if (result != EmbedResult::kOk) {
      std::fprintf(stderr, "packhex: %s does not fit into the image\n", argv[2]);
      return 1;
    }
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "packhex: cannot write %s\n", argv[1]);
    // A failed write removes the partial output, so no truncated image is left for the build to
    // pick up.
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
