// Decoding the program's icon group into the default window icon.
#include <gtest/gtest.h>
#include <png.h>

#include <array>

#include "framework/assets/embedded_assets.hpp"
#include "framework/assets/window_icon.hpp"
#include "page_files.hpp"

namespace fw {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Bgra = std::array<std::uint8_t, 4>;

// Little-endian, low byte first; only the low 16 bits of v are written.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  // For example, 0x00010028 is written as 28 00 01 00.
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An uncompressed DIB icon image: pixels and mask given top row first, stored bottom-up as
// icons store them. For 8 and 4 bits, `pixels` holds palette indexes in their first byte.
Bytes dib(std::uint32_t w, std::uint32_t h, std::uint32_t bits, const std::vector<Bgra>& pixels,
          const std::vector<bool>& mask, const std::vector<Bgra>& palette = {}) {
  Bytes out;
  // 40 is the size of the plain DIB info header; the palette and then the pixel rows follow it
  // directly.
  put32(out, 40);
  put32(out, w);
  // An icon DIB records twice the real height, because the colour rows and the mask rows are
  // counted together: h = 2 is stored as 4.
  put32(out, h * 2);
  put16(out, 1);
  put16(out, bits);
  put32(out, 0);  // uncompressed
  // Image size and the two resolutions are left at zero.
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // Colours used: 0 for the 24- and 32-bit images, which have no palette.
  put32(out, static_cast<std::uint32_t>(palette.size()));
  put32(out, 0);
  for (const Bgra& c : palette) out.insert(out.end(), c.begin(), c.end());
  // Rows are padded to 4 bytes. A width of 2 at 24 bits gives (48 + 31) / 32 * 4 = 8 bytes: 6 of
  // pixels and 2 of padding.
  const std::size_t stride = (w * bits + 31) / 32 * 4;
  // row-- > 0 visits h-1 down to 0, so the bottom row is written first, as bottom-up storage
  // needs.
  for (std::uint32_t row = h; row-- > 0;) {
    Bytes line(stride, 0);
    for (std::uint32_t x = 0; x < w; ++x) {
      const Bgra& p = pixels[row * w + x];
      if (bits == 32) std::copy(p.begin(), p.end(), line.begin() + x * 4);
      if (bits == 24) std::copy(p.begin(), p.begin() + 3, line.begin() + x * 3);
      if (bits == 8) line[x] = p[0];
      // At 4 bits, two pixels share a byte with even x in the high nibble. Indexes 2 and 15 on one
      // row pack into 0x2F.
      if (bits == 4) line[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? p[0] << 4 : p[0]);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  // The mask has 1 bit per pixel with its own 4-byte padding, so a width of 2 still takes 4 bytes.
  const std::size_t mask_stride = (w + 31) / 32 * 4;
  for (std::uint32_t row = h; row-- > 0;) {
    Bytes line(mask_stride, 0);
    for (std::uint32_t x = 0; x < w; ++x)
      if (mask[row * w + x]) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

Bytes png(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the size needed. The second writes into a buffer
  // of that size, and resize keeps what was actually written.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

struct Image {
  std::uint32_t w, h, bits;
  Bytes data;
};

Bytes ico(const std::vector<Image>& images) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image; for a single image
  // that is offset 22.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Image& i : images) {
    // Width and height each take one byte, so masking with 0xFF stores 256 as 0.
    out.push_back(static_cast<std::uint8_t>(i.w & 0xFF));
    out.push_back(static_cast<std::uint8_t>(i.h & 0xFF));
    // Colour count and reserved byte are 0; then come planes = 1 and the bit count.
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, i.bits);
    // Data size and offset sit at entry bytes 8 and 12. For the first entry these are file offsets
    // 14 and 18, which the damaged-file cases overwrite.
    put32(out, static_cast<std::uint32_t>(i.data.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(i.data.size());
  }
  for (const Image& i : images) out.insert(out.end(), i.data.begin(), i.data.end());
  return out;
}

Bytes solid_rgba(std::uint32_t w, std::uint32_t h, Bgra rgba) {
  Bytes out;
  // The four bytes are repeated w * h times in the order given, so here they are red, green, blue,
  // alpha despite the Bgra type.
  for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

// A 2 x 2 image: top-left, top-right, bottom-left, bottom-right.
const std::vector<Bgra> kFourColours = {
    {0x10, 0x20, 0x30, 0}, {0x11, 0x21, 0x31, 0}, {0x12, 0x22, 0x32, 0}, {0x13, 0x23, 0x33, 0}};
// Top-right and bottom-left are masked.
const std::vector<bool> kMask = {false, true, true, false};

TEST(IconSize, UsesTheSystemMetricOrThirtyTwoWhenItIsZeroOrNegative) {
  EXPECT_EQ(icon_side_from_metric(0), 32u);
  EXPECT_EQ(icon_side_from_metric(-7), 32u);
  EXPECT_EQ(icon_side_from_metric(48), 48u);
  EXPECT_EQ(icon_side_from_metric(system_large_icon_metric()), 32u);
}

TEST(DecodeIcon, TakesAlphaFromTheMaskWhenEveryAlphaIsZero) {
  // The 24-bit image has no alpha byte and the 32-bit one has all alphas zero, so both must take
  // alpha from kMask.
  for (std::uint32_t bits : {32u, 24u}) {
    auto icon = decode_icon(ico({{2, 2, bits, dib(2, 2, bits, kFourColours, kMask)}}), 2, 2);
    ASSERT_TRUE(icon.has_value()) << bits << " bits: " << icon.error();
    // Blue-green-red stored, red-green-blue-alpha returned, top row first; mask 0 is opaque.
    EXPECT_EQ(icon->rgba,
              (Bytes{0x30, 0x20, 0x10, 255, 0x31, 0x21, 0x11, 0, 0x32, 0x22, 0x12, 0, 0x33, 0x23, 0x13, 255}))
        << bits << " bits";
  }
}

TEST(DecodeIcon, KeepsItsOwnAlphaWhenAnyPixelHasSome) {
  auto pixels = kFourColours;
  // pixels[3] is bottom-right. With an all-set mask every pixel would be transparent if the mask
  // were used, yet the expected alphas are 0, 0, 0, 0x80 as stored.
  pixels[3][3] = 0x80;  // one pixel with alpha: the mask is not read
  auto icon = decode_icon(ico({{2, 2, 32, dib(2, 2, 32, pixels, {true, true, true, true})}}), 2, 2);
  ASSERT_TRUE(icon.has_value()) << icon.error();
  EXPECT_EQ(icon->rgba, (Bytes{0x30, 0x20, 0x10, 0, 0x31, 0x21, 0x11, 0, 0x32, 0x22, 0x12, 0, 0x33, 0x23, 0x13, 0x80}));
}

TEST(DecodeIcon, ReadsPaletteImages) {
  const std::vector<Bgra> palette = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  const std::vector<Bgra> indexes = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {15, 0, 0, 0}};  // 15: past the palette
  for (std::uint32_t bits : {8u, 4u}) {
    auto icon = decode_icon(ico({{2, 2, bits, dib(2, 2, bits, indexes, kMask, palette)}}), 2, 2);
    ASSERT_TRUE(icon.has_value()) << bits << " bits: " << icon.error();
    // Palette entries are stored blue first, so {1, 2, 3} comes out as red 3, green 2, blue 1.
    // Index 15 gives black, opaque by its mask bit.
    EXPECT_EQ(icon->rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0, 0, 0, 0, 255})) << bits << " bits";
  }
}

TEST(DecodeIcon, RefusesMonochromeIcons) {
  auto icon =
      decode_icon(ico({{2, 2, 1, dib(2, 2, 1, kFourColours, kMask, {{0, 0, 0, 0}, {255, 255, 255, 0}})}}), 2, 2);
  ASSERT_FALSE(icon.has_value());
  EXPECT_EQ(icon.error(), "monochrome icons are not supported");
}

TEST(DecodeIcon, ReadsPngImagesAsTheyAre) {
  Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto icon = decode_icon(ico({{2, 2, 32, png(2, 2, rgba)}}), 2, 2);
  ASSERT_TRUE(icon.has_value()) << icon.error();
  // PNG pixels come back in RGBA order byte for byte, unlike a DIB's blue-first order.
  EXPECT_EQ(icon->rgba, rgba);
}

TEST(DecodeIcon, PicksTheImageNearestTheSizeAndScalesItToExactlyThatSize) {
  const Bytes group = ico({{16, 16, 32, png(16, 16, solid_rgba(16, 16, {255, 0, 0, 255}))},
                           {32, 32, 32, png(32, 32, solid_rgba(32, 32, {0, 255, 0, 255}))},
                           {48, 48, 32, png(48, 48, solid_rgba(48, 48, {0, 0, 255, 255}))}});
  struct Case {
    std::uint32_t side;
    Bgra colour;
  } cases[] = {
      {32, {0, 255, 0, 255}},  // exact
      {16, {255, 0, 0, 255}},  // exact
      {20, {255, 0, 0, 255}},  // nearer 16
      {40, {0, 0, 255, 255}},  // as near 32 as 48: the larger wins
      {64, {0, 0, 255, 255}},  // larger than all
  };
  for (const Case& c : cases) {
    // Each case is a solid colour, so the expected buffer at the requested side holds after
    // scaling. 20 is 4 from 16 and 12 from 32; 64 takes 48 and scales it up.
    auto icon = decode_icon(group, c.side, c.side);
    ASSERT_TRUE(icon.has_value()) << c.side << ": " << icon.error();
    EXPECT_EQ(icon->width, c.side);
    EXPECT_EQ(icon->height, c.side);
    EXPECT_EQ(icon->rgba, solid_rgba(c.side, c.side, c.colour)) << c.side;
  }
}

TEST(DecodeIcon, ScalingLendsNoColourFromTransparentPixels) {
  // 4 x 4 -> 2 x 2: each output pixel averages one opaque white pixel with three transparent
  // red ones, so it stays white with a quarter of the alpha.
  Bytes rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // One white pixel sits in each 2 x 2 block, at its top-left.
      bool white = x % 2 == 0 && y % 2 == 0;
      Bytes px = white ? Bytes{255, 255, 255, 255} : Bytes{255, 0, 0, 0};
      rgba.insert(rgba.end(), px.begin(), px.end());
    }
  auto icon = decode_icon(ico({{4, 4, 32, png(4, 4, rgba)}}), 2, 2);
  ASSERT_TRUE(icon.has_value()) << icon.error();
  // The alpha is 255 / 4 = 63.75, expected as 64. The colour stays pure white, so transparent
  // pixels carry no weight in the colour.
  EXPECT_EQ(icon->rgba, solid_rgba(2, 2, {255, 255, 255, 64}));
}

TEST(DecodeIcon, GivesNoIconForDamagedOrLyingFiles) {
  const Bytes good = ico({{2, 2, 32, dib(2, 2, 32, kFourColours, kMask)}});
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes copy = good;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<long>(at));
    return copy;
  };
  // 6 header bytes plus one 16-byte entry.
  constexpr std::size_t kImage = 22;  // where the only image starts
  Bytes bad_png = png(2, 2, Bytes(16, 7));
  bad_png[bad_png.size() - 20] ^= 0xFF;  // damage the image data (its checksum no longer matches)
  struct Case {
    const char* label;
    Bytes file;
  } cases[] = {
      {"no bytes", {}},
      {"a cursor, not an icon", with(2, {2, 0})},
      {"no images", with(4, {0, 0})},
      {"more images than entries", with(4, {0xFF, 0xFF})},
      {"an image past the end", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"an image longer than the file", with(14, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"a header larger than the image", with(kImage, {0xFF, 0, 0, 0})},
      {"a width past 256", with(kImage + 4, {0x01, 0x10, 0, 0})},
      {"a negative width", with(kImage + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"a negative height", with(kImage + 8, {0xFC, 0xFF, 0xFF, 0xFF})},
      {"a height of zero", with(kImage + 8, {0, 0, 0, 0})},
      {"compressed pixels", with(kImage + 16, {1, 0, 0, 0})},
      {"16 bits per pixel", with(kImage + 14, {16, 0})},
      {"two planes", with(kImage + 12, {2, 0})},
      {"a damaged PNG", ico({{2, 2, 32, bad_png}})},
      {"a PNG larger than an icon may be", ico({{2, 2, 32, png(300, 300, solid_rgba(300, 300, {1, 2, 3, 4}))}})},
      {"a palette longer than the bits allow", ico({{2, 2, 8,
                                                     [] {
                                                       Bytes d = dib(2, 2, 8, kFourColours, kMask);
                                                       // Offset 32 of the DIB is its colours-used field (4
                                                       // + 4 + 4 + 2 + 2 + 4 + 4 + 4 + 4). Writing 0x0101
                                                       // there claims 257 colours, more than 8 bits can
                                                       // index.
                                                       d[32] = 0x01, d[33] = 0x01;  // 257 colours
                                                       return d;
                                                     }()}})},
  };
  // The cases overwrite the header's type (2) and image count, the first entry's size and offset,
  // and the DIB's header size, width (4097 or -1), height (-4 or 0), planes, bit count and
  // compression.
  for (const Case& c : cases) EXPECT_FALSE(decode_icon(c.file, 2, 2).has_value()) << c.label;
}

TEST(DecodeIcon, NeverReadsPastACutShortFile) {
  // Every prefix of a real icon group. The mask is read only when needed, so a file cut
  // inside the last mask can still decode; anything that decodes has the full size.
  const Bytes group = page_files::read_file(QUILVA_TEST_ICON_FALLBACK);
  for (std::size_t size = 0; size < group.size(); ++size) {
    // first(size) views each prefix without copying. Any prefix that decodes must still give a
    // full 32 x 32 image.
    auto icon = decode_icon(std::span(group).first(size), 32, 32);
    if (icon) {
      EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u) << size;
    }
  }
  EXPECT_TRUE(decode_icon(group, 32, 32).has_value());
  // The mask matters for a colour image without alpha: cutting it off loses the icon.
  const Bytes no_alpha = ico({{2, 2, 24, dib(2, 2, 24, kFourColours, kMask)}});
  // Dropping the last byte cuts the final mask row, and this image needs that row for its alpha.
  EXPECT_FALSE(decode_icon(std::span(no_alpha).first(no_alpha.size() - 1), 2, 2).has_value());
}

TEST(DefaultWindowIcon, IsAbsentWhenTheIconCannotBeRead) {
  // An empty byte span has no header to read.
  EXPECT_FALSE(default_window_icon({}).has_value());
  const Bytes mono = ico({{2, 2, 1, dib(2, 2, 1, kFourColours, kMask, {{0, 0, 0, 0}, {255, 255, 255, 0}})}});
  EXPECT_FALSE(default_window_icon(mono).has_value());
}

}  // namespace
}  // namespace fw
