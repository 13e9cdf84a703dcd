/*
 * Turns an .ico file into a window icon of an exact requested size. decode_icon reads the
 * directory, picks the entry nearest the size, checks that its bytes lie inside the file, and
 * decodes them with libpng when they start with the PNG signature, otherwise as an uncompressed
 * DIB. When the decoded image differs from the requested size it is box-resampled. Every index
 * into the file is preceded by a fits check, since span indexing itself is unchecked.
 * default_window_icon asks for a square side from the system metric, which is always 0 here, so
 * the side is kDefaultIconSide.
 */
#include "framework/assets/window_icon.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace fw {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kDirectoryEntry = 16;
constexpr std::size_t kInfoHeader = 40;  // BITMAPINFOHEADER
// Both decoders reject images with a larger side, which also bounds any decoded buffer to 256 *
// 256 * 4 bytes.
constexpr std::uint32_t kLargestSide = 256;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

using Bytes = std::span<const std::uint8_t>;

// An image decoded at its own size: RGBA, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Callers must already know that bytes at through at + 1 (at + 3 for le32) lie inside b.
std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
// Values of 0x80000000 and above come out negative; 0xFFFFFFFF gives -1, which decode_dib rejects
// as a width.
std::int32_t le32_signed(Bytes b, std::size_t at) { return static_cast<std::int32_t>(le32(b, at)); }

// True when [offset, offset + size) lies inside a buffer of `total` bytes, without overflow.
bool fits(std::size_t total, std::uint64_t offset, std::uint64_t size) {
  // Comparing size with what remains after offset, instead of adding them, cannot wrap: total 100,
  // offset 90, size 20 fails because 20 > 10.
  return offset <= total && size <= total - offset;
}

struct DirectoryEntry {
  std::uint32_t width, height, bit_count, size, offset;
};

// The header must read reserved 0 and type 1. Entry offsets and sizes are not checked here;
// decode_icon checks only the one it picks.
Result<std::vector<DirectoryEntry>> read_directory(Bytes ico) {
  if (ico.size() < kDirectoryHeader) return fail("the icon file is too short");
  if (le16(ico, 0) != 0 || le16(ico, 2) != 1) return fail("not an icon file");
  std::size_t count = le16(ico, 4);
  if (count == 0) return fail("the icon file holds no image");
  // count is at most 65535, so the product cannot overflow; three entries need 6 + 48 = 54 bytes.
  if (!fits(ico.size(), kDirectoryHeader, kDirectoryEntry * count)) return fail("the icon directory is cut short");
  std::vector<DirectoryEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = kDirectoryHeader + kDirectoryEntry * i;
    // A side of 0 stands for 256.
    std::uint32_t width = ico[at] == 0 ? 256 : ico[at];
    std::uint32_t height = ico[at + 1] == 0 ? 256 : ico[at + 1];
    // Entry bytes 6-7 hold the bit count, 8-11 the image size and 12-15 its offset in the file.
    entries.push_back({width, height, le16(ico, at + 6), le32(ico, at + 8), le32(ico, at + 12)});
  }
  return entries;
}

// The image the system would pick for the size: nearest in size, then the larger one (scaling
// down looks better than scaling up), then the deeper colour, then the first.
const DirectoryEntry& nearest(const std::vector<DirectoryEntry>& entries, std::uint32_t width, std::uint32_t height) {
  auto distance = [&](const DirectoryEntry& e) {
    // Signed 64-bit arithmetic keeps the differences from wrapping; the distance is the sum over
    // both sides.
    return std::llabs(std::int64_t{e.width} - width) + std::llabs(std::int64_t{e.height} - height);
  };
  const DirectoryEntry* best = &entries.front();
  for (const DirectoryEntry& e : entries) {
    // Asking for 32x32 with 24x24 and 40x40 entries gives a distance of 16 for each, and 40x40
    // wins on area. Strict comparisons keep the earlier entry on a full tie.
    auto d = distance(e), best_d = distance(*best);
    if (d < best_d ||
        (d == best_d && (std::uint64_t{e.width} * e.height > std::uint64_t{best->width} * best->height ||
                         (e.width == best->width && e.height == best->height && e.bit_count > best->bit_count))))
      best = &e;
  }
  return *best;
}

Result<Image> decode_png(Bytes data) {
  png_image image{};
  // The simplified libpng API needs the version set before begin_read.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    return fail(std::string("unreadable PNG icon image: ") + image.message);
  if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide) {
    png_image_free(&image);
    return fail("the PNG icon image is larger than an icon may be");
  }
  // Whatever the file holds is converted to 8-bit RGBA; a row stride of 0 means rows packed at
  // width * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  Image out{image.width, image.height, std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 4)};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return fail("unreadable PNG icon image: " + message);
  }
  return out;
}

Result<Image> decode_dib(Bytes data) {
  if (data.size() < kInfoHeader) return fail("the icon image is cut short");
  std::uint32_t header_size = le32(data, 0);
  std::int32_t width = le32_signed(data, 4);
  // The stored height counts colour and mask rows, so h is half of it; requiring at least 2 keeps
  // h at 1 or more.
  std::int32_t double_height = le32_signed(data, 8);  // colour rows and mask rows together
  std::uint32_t planes = le16(data, 12);
  std::uint32_t bits = le16(data, 14);
  std::uint32_t compression = le32(data, 16);
  std::uint32_t colours_used = le32(data, 32);
  // Headers longer than 40 bytes are allowed; the palette starts right after the stated length.
  if (header_size < kInfoHeader || header_size > data.size()) return fail("the icon image header is damaged");
  if (width <= 0 || double_height < 2 || static_cast<std::uint32_t>(width) > kLargestSide ||
      static_cast<std::uint32_t>(double_height / 2) > kLargestSide)
    return fail("the icon image has an impossible size");
  if (planes != 1) return fail("the icon image header is damaged");
  if (bits == 1) return fail("monochrome icons are not supported");
  if (compression != kUncompressed || (bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return fail("unsupported icon image format");

  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(double_height / 2);
  std::size_t palette_size = 0;
  if (bits <= 8) {
    std::size_t most = std::size_t{1} << bits;
    // A count of 0 means a full palette: 4 bits gives 16 entries, which take 64 bytes.
    palette_size = colours_used == 0 ? most : colours_used;
    if (palette_size > most) return fail("the icon image palette is damaged");
  }
  const std::size_t palette_at = header_size;
  const std::size_t colour_at = palette_at + palette_size * 4;
  // Rows are padded to 4 bytes: width 5 at 24 bits is 15 bytes, stored as (120 + 31) / 32 * 4 =
  // 16.
  const std::size_t colour_stride = (w * bits + 31) / 32 * 4;
  const std::size_t mask_at = colour_at + colour_stride * h;
  // The mask holds one bit per pixel, also padded: width 48 gives 8 bytes per row.
  const std::size_t mask_stride = (w + 31) / 32 * 4;
  // The mask is checked only later, because it is read only when no pixel has alpha.
  if (!fits(data.size(), palette_at, palette_size * 4) || !fits(data.size(), colour_at, colour_stride * h))
    return fail("the icon image is cut short");

  Image out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::vector<std::uint8_t>(w * h * 4)};
  bool any_alpha = false;
  for (std::size_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up.
    const std::size_t row = colour_at + (h - 1 - y) * colour_stride;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* px = &out.rgba[(y * w + x) * 4];
      std::uint8_t b = 0, g = 0, r = 0, a = 0;
      if (bits == 32) {
        b = data[row + x * 4], g = data[row + x * 4 + 1], r = data[row + x * 4 + 2], a = data[row + x * 4 + 3];
      } else if (bits == 24) {
        b = data[row + x * 3], g = data[row + x * 3 + 1], r = data[row + x * 3 + 2];
      } else {
        const unsigned packed = data[row + x / 2];
        // At 4 bits the even pixel is in the high nibble of its byte.
        const std::size_t index = bits == 8 ? data[row + x] : (packed >> (x % 2 == 0 ? 4u : 0u)) & 0x0Fu;
        // An index past the palette reads as black, as the system draws it.
        if (index < palette_size) {
          b = data[palette_at + index * 4], g = data[palette_at + index * 4 + 1], r = data[palette_at + index * 4 + 2];
        }
      }
      // Written straight as RGBA: the swap from the stored BGRA happens here.
      px[0] = r, px[1] = g, px[2] = b, px[3] = a;
      // Only 32-bit images can set a; at 4, 8 and 24 bits it stays 0, so their transparency always
      // comes from the mask.
      any_alpha = any_alpha || a != 0;
    }
  }
  if (!any_alpha) {
    // No alpha channel at all: transparency comes from the AND mask, where a 0 bit is opaque.
    if (!fits(data.size(), mask_at, mask_stride * h)) return fail("the icon image mask is cut short");
    for (std::size_t y = 0; y < h; ++y) {
      const std::size_t row = mask_at + (h - 1 - y) * mask_stride;
      for (std::size_t x = 0; x < w; ++x) {
        // Mask bits are read most significant first within each byte.
        bool masked = (data[row + x / 8] >> (7 - x % 8)) & 1;
        out.rgba[(y * w + x) * 4 + 3] = masked ? 0 : 255;
      }
    }
  }
  return out;
}

// Box-filter resampling with premultiplied alpha, so transparent pixels lend no colour to
// their neighbours.
std::vector<std::uint8_t> resample(const Image& in, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  // Each output pixel covers a box of source pixels. With 48 to 32 the scale is 1.5, so output
  // pixel 0 covers source pixel 0 at weight 1 and source pixel 1 at weight 0.5.
  const double sx = static_cast<double>(in.width) / width;
  const double sy = static_cast<double>(in.height) / height;
  for (std::uint32_t oy = 0; oy < height; ++oy) {
    const double y0 = oy * sy, y1 = (oy + 1) * sy;
    for (std::uint32_t ox = 0; ox < width; ++ox) {
      const double x0 = ox * sx, x1 = (ox + 1) * sx;
      double sum[4] = {0, 0, 0, 0}, area = 0;
      // The loop starts at the source pixel holding the box's top edge and stops at the box's far
      // edge or at the image edge, whichever is nearer.
      for (auto y = static_cast<std::uint32_t>(y0); y < in.height && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (auto x = static_cast<std::uint32_t>(x0); x < in.width && x < x1; ++x) {
          const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          const double weight = wx * wy;
          const std::uint8_t* px = &in.rgba[(std::size_t{y} * in.width + x) * 4];
          const double alpha = px[3] / 255.0;
          // Colour is weighted by alpha (premultiplied), and alpha itself by area.
          for (int c = 0; c < 3; ++c) sum[c] += px[c] * alpha * weight;
          sum[3] += px[3] * weight;
          area += weight;
        }
      }
      std::uint8_t* px = &out[(std::size_t{oy} * width + ox) * 4];
      // alpha is the weighted mean alpha (0 to 255). Dividing by alpha / 255 undoes the
      // premultiplication; a fully transparent pixel gets colour 0.
      const double alpha = area > 0 ? sum[3] / area : 0;
      for (int c = 0; c < 3; ++c)
        px[c] = alpha > 0
                    ? static_cast<std::uint8_t>(std::lround(std::clamp(sum[c] / area / (alpha / 255.0), 0.0, 255.0)))
                    : 0;
      px[3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 255.0)));
    }
  }
  return out;
}

}  // namespace

int system_large_icon_metric() { return 0; }

std::uint32_t icon_side_from_metric(int metric) {
  // A metric of 48 gives 48; 0 or -1 gives 32.
  return metric <= 0 ? kDefaultIconSide : static_cast<std::uint32_t>(metric);
}

Result<WindowIcon> decode_icon(std::span<const std::uint8_t> ico, std::uint32_t width, std::uint32_t height) {
  // Checked first because resample divides by both sides.
  if (width == 0 || height == 0) return fail("no icon size");
  auto entries = read_directory(ico);
  if (!entries) return fail(entries.error());
  const DirectoryEntry& entry = nearest(*entries, width, height);
  // entry.offset and entry.size come straight from the file.
  if (!fits(ico.size(), entry.offset, entry.size)) return fail("an icon image lies outside the icon file");
  Bytes data = ico.subspan(entry.offset, entry.size);
  bool png = data.size() >= sizeof kPngSignature &&
             std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
  auto image = png ? decode_png(data) : decode_dib(data);
  if (!image) return fail(image.error());
  WindowIcon icon{width, height, {}};
  // An entry of exactly the requested size is used as decoded. Any other size is resampled, which
  // may mean scaling up a smaller entry.
  icon.rgba =
      image->width == width && image->height == height ? std::move(image->rgba) : resample(*image, width, height);
  return icon;
}

std::optional<WindowIcon> default_window_icon(std::span<const std::uint8_t> ico) {
  const std::uint32_t side = icon_side_from_metric(system_large_icon_metric());
  auto icon = decode_icon(ico, side, side);
  // The error text is dropped.
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

}  // namespace fw
