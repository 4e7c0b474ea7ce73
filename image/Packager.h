#pragma once
// Maker mode's pure parts: the Intel HEX file-name convention, the names of
// built updaters, the empty template and embedding a file into an image.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Checks a file name against the convention. Returns 0 when it follows it,
// otherwise the highest failing character position (counted from 1).
int CheckHexFileName(const std::string& name);

// Variant code of a name that passed CheckHexFileName: 'A' for the mirval
// form, otherwise its character 19.
char VariantOfName(const std::string& name);

// Output executable name for a name that passed CheckHexFileName.
std::string OutputNameFor(const std::string& name);

// The 131104-byte empty container that "-n" writes.
std::vector<uint8_t> TemplateImage();

// Offset of the image header in an executable's bytes, skipping the program's
// own marker literal; nothing when there is none.
std::optional<size_t> FindImageHeader(std::span<const uint8_t> exe);

enum class EmbedResult { kOk, kNoHeader, kTooLarge };

// Writes the date code (name characters 1 to 6), the variant code and the
// scrambled file into the image header found in exe.
EmbedResult EmbedImage(std::span<uint8_t> exe, std::span<const uint8_t> hex, char variant,
                       const std::string& name);
