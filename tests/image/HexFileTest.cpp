/*
 * Tests the path from Intel HEX text to a flash image ready for upload. Each text is packed into a
 * container by EmbedImage, read back through an ImageStream by ParseHex into a THexFile's flash
 * image, then measured by BuildBlockMap and BlocksToSend. Load repeats the upload dialog's order
 * of these calls and keeps the image even when the parse fails, so a test can check both the
 * message and how far the bytes got. The later tests take each stage alone: the record reader, the
 * record store, the line reader, the block map, allocation and the message texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/Container.h"
#include "image/HexFile.h"
#include "image/HexRecord.h"
#include "image/ImageStream.h"
#include "image/Packager.h"
#include "image/Scrambler.h"

namespace {

// A record line from its hex text without checksum, with the usual Intel HEX
// checksum (two's complement of the sum of its bytes) appended.
std::string Rec(const std::string& body) {
  // Sums the two-digit fields from index 1, just after the colon; an odd digit left at the end is
  // not summed. Example: ":020000021000" sums 02+00+00+02+10+00 = 0x14, and 0x100 - 0x14 gives
  // "EC". std::stoul accepts a sign, so a field such as "-1" is summed by its low 8 bits, 0xFF.
  unsigned sum = 0;
  for (size_t k = 1; k + 1 < body.size(); k += 2) sum += std::stoul(body.substr(k, 2), nullptr, 16);
  char checksum[3];
  // The buffer holds two hex digits and the terminating zero; the outer mask turns a sum of 0 into
  // "00", not "100".
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return body + checksum;
}

// How a container's payload ends after the text: zero bytes as the packager leaves them, or the
// end of the stream itself.
enum class Tail { kZeros, kCut };

// A container holding text, as the packager writes it: the rest of the
// payload area is zero bytes, or (kCut) the stream ends right after the text.
std::vector<uint8_t> Container(const std::string& text, Tail tail = Tail::kZeros) {
  std::vector<uint8_t> image = TemplateImage();
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(EmbedImage(image, bytes, 'A', "181114"), EmbedResult::kOk);
  // Cutting the vector right after the text makes the loader meet the end of the stream rather
  // than descrambled zero bytes.
  if (tail == Tail::kCut) image.resize(container::kPayloadOffset + text.size());
  return image;
}

// What one load produced. blocks and toSend stay at -2 when the parse fails, because the block map
// is then never built.
struct Loaded {
  ParseResult result;
  std::string message;  // what the upload dialog shows; empty when it may upload
  std::vector<uint8_t> flash;
  int32_t blocks = -2;
  int32_t toSend = -2;
};

// Runs the load as the upload dialog does.
Loaded Load(const std::vector<uint8_t>& image) {
  ImageStream stream(image);
  THexFile hex;
  // The image is allocated before every parse; without it ParseHex returns kParseNoImage.
  AllocImage(hex, kFlashImageLength);
  Loaded out;
  out.result = ParseHex(hex, stream);
  if (out.result.code != 0) {
    out.message = ParseErrorMessage(out.result);
  } else {
    // The block map and its message are taken only after a clean parse; a map of zero blocks still
    // fails with its own message.
    out.blocks = BuildBlockMap(hex, kFlashBlockSize);
    out.message = BlockMapErrorMessage(out.blocks);
    out.toSend = BlocksToSend(hex);
  }
  // The image is copied on failure too, so cases can show the bytes stored before the failing
  // line.
  out.flash.assign(hex.Data.get(), hex.Data.get() + hex.Length);
  return out;
}

// One expected run of bytes, starting at address.
struct Write {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// The image a case expects: 0xFF throughout, as an erased flash, with each write placed over it.
// at() throws on an address outside the image, so a wrong expectation fails loudly instead of
// writing past the vector.
std::vector<uint8_t> Flash(const std::vector<Write>& writes) {
  std::vector<uint8_t> flash(kFlashImageLength, 0xFF);
  for (const auto& w : writes)
    for (size_t k = 0; k < w.bytes.size(); ++k) flash.at(w.address + k) = w.bytes[k];
  return flash;
}

const std::string kEof = ":00000001FF\n";
// Its checksum is derived as Rec does: 02+00+00+00+AA+BB = 0x167, and 0x100 - 0x67 = 0x99.
const std::string kAB = ":02000000AABB99\n";  // BB AA at address 0

// One row of the load table. An empty message means the dialog may upload.
struct LoadCase {
  const char* what;
  std::string text;
  std::string message;
  std::vector<Write> writes;  // the flash image afterwards: 0xFF but for these
  int32_t blocks = -2;        // when the parse succeeds
  Tail tail = Tail::kZeros;
};

// Fixes a line at exactly length characters: it pads with fill, or cuts when the line is longer.
// This places a line end right at the reader's 255-character cut.
std::string Pad(std::string line, size_t length, char fill = 'x') {
  line.resize(length, fill);
  return line;
}

// Each row is embedded, loaded and compared on its message and on the whole flash image. The block
// count is compared only where the parse succeeds.
TEST(HexLoad, TextsLoadOrFailWithTheirMessage) {
  // A byte count of 0xFF claims 255 data bytes, far more than the line can hold, so the reader
  // runs out of text inside the data.
  const std::string longData = ":FF000000" + std::string(246, '0');  // 255 characters
  // Error positions are 1-based characters of the line: colon 1, byte count 2, offset 4, type 8,
  // the first data byte 10, and the checksum just after the data.
  const LoadCase cases[] = {
      {"end record alone", kEof, "Empty hex file !", {}, 0},
      {"pair swapped", kAB + kEof, "", {{0, {0xBB, 0xAA}}}, 1},
      {"pairs swapped in order", Rec(":0400000011223344") + "\n" + kEof, "",
       {{0, {0x22, 0x11, 0x44, 0x33}}}, 1},
      {"lower-case digits", ":02000000aabb99\n" + kEof, "", {{0, {0xBB, 0xAA}}}, 1},
      {"fields as %x reads them: blank, sign, trailing junk, 0x", ": 2000000AABB99\n:+2000000AABB99\n"
       ":2G000000AABB99\n:020x1000AABB89\n" + kEof, "", {{0, {0xBB, 0xAA}}, {0x10, {0xBB, 0xAA}}}, 2},
      {"negative data byte keeps its low 8 bits", Rec(":02000000-1BB") + "\n" + kEof, "",
       {{0, {0xBB, 0xFF}}}, 1},
      {"blocks counted wherever they lie",
       kAB + Rec(":023EFE00CCDD") + "\n" + Rec(":02002000EEFF") + "\n" + kEof, "",
       {{0, {0xBB, 0xAA}}, {0x3EFE, {0xDD, 0xCC}}, {0x20, {0xFF, 0xEE}}}, 3},
      {"empty data record, checksum 00", ":0000000000\n" + kAB + kEof, "", {{0, {0xBB, 0xAA}}}, 1},
      {"0xFF bytes leave their block blank", Rec(":02001000FFFF") + "\n" + kEof, "Empty hex file !", {}, 0},

      // Address records.
      {"segment 0x1000 puts data out of range", ":020000021000EC\n" + kAB + kEof,
       "Address space overflow (line:2) !", {}},
      {"linear 0 sets the base back", ":020000021000EC\n:020000040000FA\n" + kAB + kEof, "",
       {{0, {0xBB, 0xAA}}}, 1},
      {"segment value times 16", Rec(":020000020010") + "\n" + kAB + kEof, "",
       {{0x100, {0xBB, 0xAA}}}, 1},
      {"linear value shifted by 16", Rec(":020000040001") + "\n" + kAB + kEof,
       "Address space overflow (line:2) !", {}},
      {"linear base at the top of the address space",
       Rec(":02000004FFFF") + "\n" + Rec(":02FFFF00AABB") + "\n" + kEof,
       "Address space overflow (line:2) !", {}},
      {"base stays until the next address record",
       Rec(":020000020010") + "\n" + kAB + Rec(":02001000CCDD") + "\n" + kEof, "",
       {{0x100, {0xBB, 0xAA}}, {0x110, {0xDD, 0xCC}}}, 2},

      // Address overflow.
      {"pair at the last offset: first byte stored", Rec(":023EFF00AABB") + "\n" + kEof,
       "Address space overflow (line:1) !", {{0x3EFF, {0xBB}}}},
      {"offset 0x3F00 fails at its first byte", kAB + Rec(":023F0000AABB") + "\n" + kEof,
       "Address space overflow (line:2) !", {{0, {0xBB, 0xAA}}}},

      // Record types and checksums.
      {"type 3", Rec(":0400000300001234") + "\n" + kEof, "Unknown rectype (line:1) !", {}},
      {"type 5", "\n" + Rec(":0400000500001234") + "\n" + kEof, "Unknown rectype (line:2) !", {}},
      {"bad end record checksum", kAB + ":00000001FE\n", "Checksum error (line:2) !", {{0, {0xBB, 0xAA}}}},
      {"checksum tested before the type", ":00000003FF\n", "Checksum error (line:1) !", {}},
      {"checksum off by one", ":02000000AABB98\n" + kEof, "Checksum error (line:1) !", {}},
      {"short checksum field converts what is there", ":02000000AABB9\n" + kEof,
       "Checksum error (line:1) !", {}},

      // Bad fields, by position.
      {"leading blank", " :00000001FF\n", "Error in file (line:1, char:1) !", {}},
      {"no colon", "00000001FF\n", "Error in file (line:1, char:1) !", {}},
      {"colon alone", ":\n", "Error in file (line:1, char:2) !", {}},
      {"byte count G0", ":G0000000AABB99\n", "Error in file (line:1, char:2) !", {}},
      {"offset missing", ":0\n", "Error in file (line:1, char:4) !", {}},
      {"bad offset", ":02ZZ0000AABB99\n", "Error in file (line:1, char:4) !", {}},
      {"bad type", ":020000Z0AABB99\n", "Error in file (line:1, char:8) !", {}},
      {"bad first byte", ":02000000ZZBB99\n", "Error in file (line:1, char:10) !", {}},
      {"bad second byte reported first", ":02000000ZZZZ99\n", "Error in file (line:1, char:12) !", {}},
      {"second pair, first byte", ":040000001122ZZ4400\n", "Error in file (line:1, char:14) !", {}},
      {"second pair, second byte", ":04000000112233ZZ00\n", "Error in file (line:1, char:16) !", {}},
      {"bad checksum field", ":02000000AABBZZ\n", "Error in file (line:1, char:14) !", {}},
      {"checksum missing", ":02000000AABB\n", "Error in file (line:1, char:14) !", {}},

      // Line ends and line numbers.
      {"CR LF, LF, empty lines and a last line without end",
       "\r\n\n" + kAB.substr(0, 15) + "\r\n\n" + Rec(":02000200CCDD") + "\n:00000001FF", "",
       {{0, {0xBB, 0xAA}}, {2, {0xDD, 0xCC}}}, 1, Tail::kCut},
      {"empty lines count", "\n\r\n\n" + kAB + "\n X\n", "Error in file (line:6, char:1) !",
       {{0, {0xBB, 0xAA}}}},
      {"text after CR is not part of the line", ":02000000AABB99\rZZZ\n" + kEof, "",
       {{0, {0xBB, 0xAA}}}, 1},
      {"a line starting with CR is empty", "\r" + kEof + "X\n", "Error in file (line:2, char:1) !", {}},
      {"255 characters and CR LF: the line end is an empty line",
       Pad(kAB.substr(0, 15), 255) + "\r\nX\n", "Error in file (line:3, char:1) !", {{0, {0xBB, 0xAA}}}},
      {"cut after 255 characters", Pad(kAB.substr(0, 15), 256) + "\n" + kEof,
       "Error in file (line:2, char:1) !", {{0, {0xBB, 0xAA}}}},
      {"the cut piece is a line of its own", Pad(kAB.substr(0, 15), 255) + kEof, "",
       {{0, {0xBB, 0xAA}}}, 1},
      {"one character more moves the cut", Pad(kAB.substr(0, 15), 256) + kEof,
       "Error in file (line:2, char:1) !", {{0, {0xBB, 0xAA}}}},

      // End of the text.
      {"data after the end record is never looked at", kAB + ":00000001FF junk\nnot hex at all\n", "",
       {{0, {0xBB, 0xAA}}}, 1},
      {"no end record, stream ends", kAB, "Unexpected end of file !", {{0, {0xBB, 0xAA}}}, -2, Tail::kCut},
      {"nothing at all", "", "Unexpected end of file !", {}, -2, Tail::kCut},
      {"only empty lines", "\n\r\n", "Unexpected end of file !", {}, -2, Tail::kCut},

      // Faults the record format leaves open.
      {"odd byte count: the unpaired byte is refused", kAB + Rec(":03001000AABBCC") + "\n" + kEof,
       "Error in file (line:2, char:14) !", {{0, {0xBB, 0xAA}}}},
      {"single data byte", ":01000000AA55\n" + kEof, "Error in file (line:1, char:10) !", {}},
      {"odd count with a bad pair fails at the pair", ":0300000011ZZ33\n", "Error in file (line:1, char:12) !",
       {}},
      {"segment record without a value", ":00000002FE\n" + kEof, "Error in file (line:1, char:10) !", {}},
      {"linear record with one byte", ":0100000412FB\n" + kEof, "Error in file (line:1, char:10) !", {}},
      {"negative byte count", ":-F000000AABB99\n" + kEof, "Error in file (line:1, char:2) !", {}},
      {"byte count beyond the line", longData + "\n", "Error in file (line:1, char:256) !", {}},
      {"byte count beyond a short line", ":FF000000\n", "Error in file (line:1, char:12) !", {}},
      {"byte count beyond a cut line", longData + "00112233\n", "Error in file (line:1, char:256) !", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded loaded = Load(Container(c.text, c.tail));
    EXPECT_EQ(loaded.message, c.message);
    EXPECT_EQ(loaded.flash, Flash(c.writes));
    // blocks is compared only here, because a failed parse leaves it at the -2 sentinel.
    if (loaded.result.code == 0) {
      EXPECT_EQ(loaded.blocks, c.blocks);
    }
  }
}

TEST(HexLoad, MissingEndRecordRunsIntoTheZeroBytes) {
  const std::string text = kAB + "\n";
  // The first zero byte after the text starts line 3; it must descramble to
  // something that is neither a line end nor ':' for the expected message.
  ResetScrambler();
  // Resets the scrambler and steps it once per text byte, then decodes one zero byte; the
  // assertion keeps the expected message from resting on a padding byte that reads as a line end,
  // a colon or a string end.
  for (size_t k = 0; k < text.size(); ++k) DecodeByte(0);
  const char first = static_cast<char>(DecodeByte(0));
  ASSERT_TRUE(first != ':' && first != '\r' && first != '\n' && first != 0) << int{first};
  const Loaded loaded = Load(Container(text));
  EXPECT_EQ(loaded.message, "Error in file (line:3, char:1) !");
  EXPECT_EQ(loaded.flash, Flash({{0, {0xBB, 0xAA}}}));
}

TEST(HexLoad, FailureBeyondLine65535KeepsLineAndPosition) {
  struct Case {
    std::string tail;
    std::string message;
    int32_t high;
  };
  const Case cases[] = {
      {" X\n", "Error in file (line:70001, char:1) !", 1},
      {":02000000ZZZZ99\n", "Error in file (line:70001, char:12) !", 12},
      {":00000001FE\n", "Checksum error (line:70001) !", kKindChecksum},
      {Rec(":023F0000AABB") + "\n", "Address space overflow (line:70001) !", kKindAddress},
  };
  for (const auto& c : cases) {
    const Loaded loaded = Load(Container(std::string(70000, '\n') + c.tail));
    EXPECT_EQ(loaded.message, c.message);
    EXPECT_EQ(loaded.result.line, 70001);
    EXPECT_EQ(loaded.result.code >> 16, c.high) << c.message;
    // The low half keeps the line modulo 65536: 70001 - 65536 = 4465.
    EXPECT_EQ(loaded.result.code & 0xFFFF, 70001 & 0xFFFF) << c.message;
  }
}

TEST(HexLoad, ResultCodePacksPositionOrKindAndLine) {
  struct Case {
    std::string text;
    int32_t code;
  };
  const Case cases[] = {
      {"\n\n:02000000ZZZZ99\n", (12 << 16) | 3},
      {":00000001FE\n", (kKindChecksum << 16) | 1},
      {":020000021000EC\n" + kAB, (kKindAddress << 16) | 2},
      {Rec(":0400000300001234") + "\n", (kKindRecordType << 16) | 1},
      {kEof, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(Container(c.text)).result.code, c.code) << c.text;
}

// A THexFile that was never allocated has no image, so the parse refuses before it reads a record.
TEST(HexLoad, WithoutAFlashImageNothingIsRead) {
  const std::vector<uint8_t> image = Container(kAB + kEof);
  ImageStream stream(image);
  THexFile hex;
  const ParseResult result = ParseHex(hex, stream);
  EXPECT_EQ(result.code, kParseNoImage);
  EXPECT_EQ(ParseErrorMessage(result), "Not enought memory !");
}

// A successful parse leaves the stream just past the end record's line end, so the next Read
// returns the container's first byte after the text, still scrambled.
TEST(HexLoad, EndRecordStopsTheReader) {
  const std::string text = kAB + kEof;
  const std::vector<uint8_t> image = Container(text + "more\n");
  ImageStream stream(image);
  THexFile hex;
  AllocImage(hex, kFlashImageLength);
  ASSERT_EQ(ParseHex(hex, stream).code, 0);
  uint8_t next = 0;
  ASSERT_EQ(stream.Read(&next, 1), 1u);
  EXPECT_EQ(next, image[container::kPayloadOffset + text.size()]);
}

TEST(HexLoad, EveryParseStartsAfresh) {
  // Same image and stream twice: the stream is sought back and the scrambler
  // reset; a second text into the same flash image leaves nothing of the first.
  const std::vector<uint8_t> first = Container(kAB + kEof);
  const std::vector<uint8_t> second = Container(Rec(":02002000CCDD") + "\n" + kEof);
  THexFile hex;
  AllocImage(hex, kFlashImageLength);
  ImageStream stream(first);
  ASSERT_EQ(ParseHex(hex, stream).code, 0);
  DecodeByte(0);  // someone else moved the scrambler on
  // The second parse of the same stream succeeds alike, so ParseHex seeks the stream back and
  // resets the scrambler itself.
  ASSERT_EQ(ParseHex(hex, stream).code, 0);
  EXPECT_EQ(std::vector<uint8_t>(hex.Data.get(), hex.Data.get() + hex.Length), Flash({{0, {0xBB, 0xAA}}}));
  ImageStream other(second);
  // Address 0 is 0xFF again after the second text, so the parse refills the whole image before it
  // stores records.
  ASSERT_EQ(ParseHex(hex, other).code, 0);
  EXPECT_EQ(std::vector<uint8_t>(hex.Data.get(), hex.Data.get() + hex.Length), Flash({{0x20, {0xDD, 0xCC}}}));
}

// The demo firmware is read as bytes, line ends included, and fills exactly the first 0x1000
// bytes: 0x1000 / 16 = 256 non-blank blocks, all of them contiguous, so blocks to send is 256 too.
TEST(HexLoad, DemoFirmwareLoads) {
  std::ifstream in(MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const Loaded loaded = Load(Container(text));
  ASSERT_EQ(loaded.result.code, 0) << loaded.message;
  EXPECT_EQ(loaded.blocks, 256);
  // 54 CB 87 2F at address 0, and the text that closes the firmware, each pair swapped.
  EXPECT_EQ(std::vector<uint8_t>(loaded.flash.begin(), loaded.flash.begin() + 4),
            (std::vector<uint8_t>{0xCB, 0x54, 0x2F, 0x87}));
  // Bytes 0xFF0 to 0xFFF are the firmware's last 16-byte block.
  const std::string tail(loaded.flash.begin() + 0xFF0, loaded.flash.begin() + 0x1000);
  EXPECT_EQ(tail, "IMVRLAd me oifmr");
  // Every byte from 0x1000 on is still 0xFF, so nothing was stored beyond the firmware.
  EXPECT_EQ(std::count(loaded.flash.begin() + 0x1000, loaded.flash.end(), 0xFF), kFlashImageLength - 0x1000);
  EXPECT_EQ(loaded.toSend, 256);
}

// --- The two halves of a record, each alone ---

TEST(HexRecordReader, ReadsFieldsWithPairsSwapped) {
  struct Case {
    std::string line;
    int32_t result;
    int32_t count;
    uint32_t offset;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  // The reader returns 0, a kind constant for a bad checksum, or the 1-based character where a
  // field fails: 1 for an empty line or one without a colon, 14 where the checksum or an unpaired
  // data byte should start.
  const Case cases[] = {
      {Rec(":04ABCD0011223344"), 0, 4, 0xABCD, 0, {0x22, 0x11, 0x44, 0x33}},
      {":00000001FF", 0, 0, 0, 1, {}},
      {":00000001FFtrailing text", 0, 0, 0, 1, {}},
      {Rec(":0200000711AA"), 0, 2, 0, 7, {0xAA, 0x11}},  // the type is judged when stored
      {":000000-101", 0, 0, 0, 0xFFFFFFFF, {}},           // "%x" reads "-1" as all ones
      {":0100000412FB", 0, 1, 0, 4, {}},  // an address record's unpaired byte is neither read nor summed
      {":00000001FE", kKindChecksum, 0, 0, 1, {}},
      {"", 1, 0, 0, 0, {}},
      {";00000001FF", 1, 0, 0, 0, {}},
      {":02000000AABB", 14, 0, 0, 0, {}},
      {":03000000AABBCC11", 14, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HexRecord record;
    ASSERT_EQ(ParseHexRecord(c.line.c_str(), record), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(record.byteCount, c.count);
    EXPECT_EQ(record.offset, c.offset);
    EXPECT_EQ(record.type, c.type);
    // Only the bytes the case names are compared; the rest of record.data is not looked at.
    EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + c.data.size()), c.data);
  }
}

TEST(HexRecordReader, NeverLooksPastTheLinesText) {
  // The text ends at its first 0: what stands behind it in the buffer is not
  // part of the line, so the checksum field counts as missing.
  char line[32] = ":02000000AABB";
  std::memcpy(line + 14, "99", 2);
  HexRecord record;
  EXPECT_EQ(ParseHexRecord(line, record), 14);
}

// A record as the reader would leave it, with the data bytes already in stored order; type 0 is a
// data record.
HexRecord Data(uint32_t offset, std::vector<uint8_t> bytes, uint32_t type = 0) {
  HexRecord record;
  record.byteCount = static_cast<int32_t>(bytes.size());
  record.offset = offset;
  record.type = type;
  std::copy(bytes.begin(), bytes.end(), record.data);
  return record;
}

TEST(HexRecordStore, DataRecordsFillTheImageUpToItsEnd) {
  std::vector<uint8_t> image(32, 0xFF);
  HexLoadState state;
  // A data record stores byte k at base + offset + k.
  EXPECT_EQ(StoreRecord(Data(4, {1, 2, 3}), state, image), 0);
  // Bytes are stored until one falls outside the image: offsets 30 and 31 are written, 32 fails
  // with kKindAddress, and 7 and 8 stay in place.
  EXPECT_EQ(StoreRecord(Data(30, {7, 8, 9, 10}), state, image), kKindAddress);
  std::vector<uint8_t> expected(32, 0xFF);
  expected[4] = 1, expected[5] = 2, expected[6] = 3, expected[30] = 7, expected[31] = 8;
  EXPECT_EQ(image, expected);

  state.baseAddress = 16;
  // The base is added to the offset: 16 + 15 = 31 is the last byte, and 16 + 16 = 32 is one past
  // it.
  EXPECT_EQ(StoreRecord(Data(15, {5}), state, image), 0);
  EXPECT_EQ(image[31], 5);
  EXPECT_EQ(StoreRecord(Data(16, {6}), state, image), kKindAddress);
}

TEST(HexRecordStore, SegmentModeWrapsTheOffsetWithinItsSegment) {
  std::vector<uint8_t> image(0x10010, 0xFF);
  // The state is {base, segment mode}. In segment mode the offset wraps within 16 bits, so the
  // second byte at 0xFFFF + 1 lands on 0, not on 0x10000.
  HexLoadState segment{0, true};
  EXPECT_EQ(StoreRecord(Data(0xFFFF, {1, 2}), segment, image), 0);
  EXPECT_EQ(image[0xFFFF], 1);
  EXPECT_EQ(image[0], 2);
  EXPECT_EQ(image[0x10000], 0xFF);

  HexLoadState linear{0, false};
  // In linear mode the same record runs on past 0xFFFF to 0x10000.
  EXPECT_EQ(StoreRecord(Data(0xFFFF, {3, 4}), linear, image), 0);
  EXPECT_EQ(image[0x10000], 4);
  EXPECT_EQ(image[0], 2);
}

TEST(HexRecordStore, AddressRecordsSetTheBase) {
  std::vector<uint8_t> image(16, 0xFF);
  struct Case {
    HexRecord record;
    int32_t result;
    uint32_t base;
    bool segment;
  };
  // Data bytes as the reader leaves them: already swapped.
  const Case cases[] = {
      {Data(0, {0x10, 0x00}, 2), 0, 0x100, true},
      {Data(0, {0x00, 0x10}, 2), 0, 0x10000, true},
      {Data(0, {0xFF, 0xFF}, 2), 0, 0xFFFF0, true},
      {Data(0, {0x01, 0x00}, 4), 0, 0x10000, false},
      {Data(0, {0xFF, 0xFF}, 4), 0, 0xFFFF0000, false},
      {Data(0, {0x12, 0x34, 0x56}, 4), 0, 0x34120000, false},
      {Data(0, {}, 2), 10, 0x777, false},   // too short: state untouched
      {Data(0, {0x12}, 4), 10, 0x777, false},
      {Data(0, {}, 1), kStoreEndOfFile, 0x777, false},
      {Data(0, {0, 0}, 3), kKindRecordType, 0x777, false},
      {Data(0, {0, 0}, 5), kKindRecordType, 0x777, false},
      {Data(0, {}, 0xFFFFFFFF), kKindRecordType, 0x777, false},
  };
  for (const auto& c : cases) {
    // Each case starts from base 0x777 in linear mode, so that any change a record makes shows.
    HexLoadState state{0x777, false};
    EXPECT_EQ(StoreRecord(c.record, state, image), c.result) << c.record.type;
    EXPECT_EQ(state.baseAddress, c.base) << c.record.type;
    EXPECT_EQ(state.segmentMode, c.segment) << c.record.type;
  }
  // None of these records writes to the image.
  EXPECT_EQ(image, std::vector<uint8_t>(16, 0xFF));
}

// --- Line reader ---

std::vector<std::string> ReadLines(const std::string& text, int max) {
  const std::vector<uint8_t> image = Container(text, Tail::kCut);
  ImageStream stream(image);
  // Seeks to the payload and resets the scrambler, as a parse does before its first line, so the
  // reader starts at the text's first byte.
  stream.Seek(container::kPayloadOffset);
  ResetScrambler();
  std::vector<std::string> lines;
  // One byte more than the longest line, for the terminating zero.
  char buffer[kHexLineMax + 1];
  while (const char* line = ReadHexLine(buffer, max, stream)) lines.emplace_back(line);
  return lines;
}

TEST(HexLineReader, SplitsTheDescrambledText) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(ReadLines("ab\r\ncd\n\nef", 255), (Lines{"ab", "cd", "", "ef"}));
  // A CR ends the line's text; what follows it up to the LF is dropped.
  EXPECT_EQ(ReadLines("ab\rjunk\ncd\n", 255), (Lines{"ab", "cd"}));
  EXPECT_EQ(ReadLines("", 255), Lines{});
  EXPECT_EQ(ReadLines("\n", 255), Lines{""});
  // The cut after 255 characters leaves the LF behind, and it then ends an empty line of its own.
  EXPECT_EQ(ReadLines(std::string(255, 'a') + "\n", 255), (Lines{std::string(255, 'a'), ""}));
  // 300 characters split into 255 and the remaining 45.
  EXPECT_EQ(ReadLines(std::string(300, 'a') + "\nb", 255), (Lines{std::string(255, 'a'), std::string(45, 'a'), "b"}));
  EXPECT_EQ(ReadLines("abcdefg\n", 4), (Lines{"abcd", "efg"}));
  // Characters after a CR still count towards the cut.
  EXPECT_EQ(ReadLines("ef\r" + std::string(260, 'y') + "\nz", 255), (Lines{"ef", std::string(8, 'y'), "z"}));
}

TEST(HexLineReader, KeepsWhatFollowsACarriageReturnInTheBuffer) {
  const std::vector<uint8_t> image = Container("ef\rxy\n", Tail::kCut);
  ImageStream stream(image);
  stream.Seek(container::kPayloadOffset);
  ResetScrambler();
  char buffer[kHexLineMax + 1];
  ASSERT_EQ(ReadHexLine(buffer, kHexLineMax, stream), buffer);
  // The CR and the LF are each overwritten with a zero, and the characters between them stay in
  // the buffer.
  EXPECT_EQ(std::string(buffer, 6), std::string("ef\0xy\0", 6));
  // The stream ends after the LF, so the next read gives null.
  EXPECT_EQ(ReadHexLine(buffer, kHexLineMax, stream), nullptr);
}

// --- Block map and messages ---

TEST(BlockMap, CountsNonBlankBlocksWhereverTheyLie) {
  THexFile hex;
  AllocImage(hex, kFlashImageLength);
  ASSERT_EQ(hex.Length, kFlashImageLength);
  std::fill_n(hex.Data.get(), hex.Length, 0xFF);
  // A block is marked when any of its 16 bytes is not 0xFF: 0x5F is the last byte of block 5 (0x50
  // to 0x5F), and 0x3EFF / 16 gives block 1007.
  hex.Data[0x5F] = 0x00;    // last byte of block 5
  hex.Data[0x60] = 0xFE;    // first byte of block 6
  hex.Data[0x3EFF] = 0x12;  // last byte of the image, block 1007
  EXPECT_EQ(BuildBlockMap(hex, kFlashBlockSize), 3);
  EXPECT_EQ(hex.BlockSize, 16);
  EXPECT_EQ(hex.MapLength, 1008);
  EXPECT_EQ(std::vector<uint8_t>(hex.Map.get() + 4, hex.Map.get() + 8), (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(hex.Map[1007], 1);
  // Blocks to send runs up to the last marked block, counting the blank gaps before it: 1007 + 1 =
  // 1008.
  EXPECT_EQ(BlocksToSend(hex), 1008);

  // A rebuild clears what the last one marked.
  std::fill_n(hex.Data.get(), hex.Length, 0xFF);
  hex.Data[0x20] = 0;
  EXPECT_EQ(BuildBlockMap(hex, kFlashBlockSize), 1);
  EXPECT_EQ(hex.Map[5], 0);
  EXPECT_EQ(hex.Map[1007], 0);
  EXPECT_EQ(BlocksToSend(hex), 3);

  hex.Data[0x20] = 0xFF;
  // With no marked block the map counts 0, the count the messages report as an empty hex file, and
  // nothing is sent.
  EXPECT_EQ(BuildBlockMap(hex, kFlashBlockSize), 0);
  EXPECT_EQ(BlocksToSend(hex), 0);
}

TEST(BlockMap, LengthRoundsUpToWholeBlocks) {
  THexFile hex;
  AllocImage(hex, kFlashImageLength);
  std::fill_n(hex.Data.get(), hex.Length, 0xFF);
  ASSERT_EQ(BuildBlockMap(hex, kFlashBlockSize), 0);
  // A 40-byte image ends in a partial block, so the map covers 40 / 16 rounded up = 3 blocks, and
  // byte 39 marks the third.
  AllocImage(hex, 40);  // a new image; the map is resized to match
  ASSERT_EQ(hex.Length, 40);
  std::fill_n(hex.Data.get(), hex.Length, 0xFF);
  hex.Data[39] = 1;
  EXPECT_EQ(BuildBlockMap(hex, kFlashBlockSize), 1);
  EXPECT_EQ(hex.MapLength, 3);
  EXPECT_EQ(BlocksToSend(hex), 3);
}

TEST(HexFileAlloc, NoImageWithoutALength) {
  for (int32_t length : {0, -1}) {
    THexFile hex;
    AllocImage(hex, kFlashImageLength);
    // A length of 0 or below releases the image allocated just before: no data, length 0, and a
    // parse is then refused.
    AllocImage(hex, length);
    EXPECT_FALSE(hex.Data);
    EXPECT_EQ(hex.Length, 0);
    const std::vector<uint8_t> image = Container(kAB + kEof);
    ImageStream stream(image);
    EXPECT_EQ(ParseHex(hex, stream).code, kParseNoImage);
  }
}

TEST(HexMessages, EveryFailureHasItsText) {
  struct Case {
    ParseResult result;
    const char* message;
  };
  const Case cases[] = {
      {{kParseNoImage, 0}, "Not enought memory !"},
      {{kParseUnexpectedEnd, 12}, "Unexpected end of file !"},
      {{(kKindAddress << 16) | 7, 7}, "Address space overflow (line:7) !"},
      {{(kKindChecksum << 16) | 8, 8}, "Checksum error (line:8) !"},
      {{(kKindRecordType << 16) | 9, 9}, "Unknown rectype (line:9) !"},
      {{(520 << 16) | 3, 3}, "Error in file (line:3, char:520) !"},
      {{(1 << 16) | 4464, 70000}, "Error in file (line:70000, char:1) !"},
      {{(2 << 16) | 5, 0}, "Error in file (line:5, char:2) !"},  // only the code: its 16-bit line
  };
  for (const auto& c : cases) EXPECT_EQ(ParseErrorMessage(c.result), c.message);
  // The block-map message is an error only for -1 (no memory) and 0 (empty); any positive count
  // gives an empty text, so the upload may go on.
  EXPECT_EQ(BlockMapErrorMessage(-1), "Not enought memory !");
  EXPECT_EQ(BlockMapErrorMessage(0), "Empty hex file !");
  EXPECT_EQ(BlockMapErrorMessage(1), "");
}

}  // namespace
