// The GTK image decoder against real encoded files: the pixels come out as the file holds them
// whatever the format, and damaged, foreign or oversized input is refused with a text before
// the decoder takes memory for pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_decoder.hpp"

namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(FIXTURES_DIR) + "/images/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// rgba-3x2.png as written: red, green, blue over yellow, cyan, white, with falling alpha.
const std::vector<std::uint8_t> kRgba3x2 = {255, 0,   0, 255, 0, 255, 0,   200, 0,   0,   255, 128,
                                            255, 255, 0, 64,  0, 255, 255, 1,   255, 255, 255, 0};
// The same colours, opaque.
const std::vector<std::uint8_t> kRgb3x2 = {255, 0,   0, 255, 0, 255, 0,   255, 0,   0,   255, 255,
                                           255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255};

TEST(ImageDecoder, GivesThePixelsTheFileHoldsInEveryLosslessFormat) {
  struct Case {
    const char* file;
    const std::vector<std::uint8_t>& expected;
  };
  const Case cases[] = {
      {"rgba-3x2.png", kRgba3x2},
      {"rgba-3x2.ico", kRgba3x2},
      {"rgb-3x2.png", kRgb3x2},  // no alpha in the file: opaque
      {"rgb-3x2.bmp", kRgb3x2},
  };
  for (const auto& c : cases) {
    auto decoded = fw::gtk::decode_image(fixture(c.file));
    ASSERT_TRUE(decoded) << c.file << ": " << decoded.error();
    EXPECT_EQ(decoded->width, 3u) << c.file;
    EXPECT_EQ(decoded->height, 2u) << c.file;
    EXPECT_EQ(decoded->rgba, c.expected) << c.file;
  }
}

TEST(ImageDecoder, ReadsALossyJpegAtItsSize) {
  auto decoded = fw::gtk::decode_image(fixture("rgb-3x2.jpg"));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  ASSERT_EQ(decoded->rgba.size(), 24u);
  EXPECT_EQ(decoded->rgba[3], 255);
}

TEST(ImageDecoder, RefusesDamagedForeignAndOversizedInputWithAText) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::string starts_with;
  };
  const auto png = fixture("rgba-3x2.png");
  std::vector<std::uint8_t> bad_checksum = png;
  bad_checksum[30] ^= 0xFF;  // inside IHDR's checksum
  std::vector<std::uint8_t> icon_past_the_end = fixture("rgba-3x2.ico");
  icon_past_the_end[6 + 8 + 3] = 0x7F;  // the first image's length: about 2 GiB
  const Case cases[] = {
      {"empty", {}, "the image data is empty"},
      {"text", fixture("text.txt"), "cannot decode the image: "},
      {"cut off inside the header", fixture("truncated.png"), "cannot decode the image: "},
      {"cut off after the signature", std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
       "cannot decode the image: "},
      {"damaged header checksum", bad_checksum, "cannot decode the image: "},
      {"a side longer than allowed", fixture("huge-header.png"),
       "cannot decode the image: the image is too large (60000 × 60000)"},
      {"more pixels than allowed", fixture("too-many-pixels.png"),
       "cannot decode the image: the image is too large (5000 × 5000)"},
      // Its header claims a length of about 4 GiB, which the bitmap loader would take at once.
      {"a bitmap header of a forged length", fixture("forged-header-length.bmp"),
       "cannot decode the image: the bitmap "},
      {"an icon whose image lies past the data", icon_past_the_end, "cannot decode the image: an icon's image lies"},
  };
  for (const auto& c : cases) {
    auto decoded = fw::gtk::decode_image(c.bytes);
    ASSERT_FALSE(decoded) << c.label << " was decoded as " << decoded->width << " × " << decoded->height;
    EXPECT_TRUE(decoded.error().starts_with(c.starts_with)) << c.label << ": " << decoded.error();
  }
}

}  // namespace
