#include "image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"

namespace fw::gtk {
namespace {

struct Progress {
  Status verdict;
  // Rows the loader reported as decoded. Loaders hand out a cut-off image as if it were whole,
  // its missing rows never written; only the rows they report tell the two apart.
  std::vector<bool> rows;
  std::size_t rows_done = 0;
};

// Called once the loader knows the size and before it takes memory for the pixels. A size of
// 0 × 0 makes every loader stop there with an error.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  progress->verdict = core::check_image_size(width < 0 ? 0 : static_cast<std::uint64_t>(width),
                                             height < 0 ? 0 : static_cast<std::uint64_t>(height));
  if (!progress->verdict) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  progress->rows.assign(static_cast<std::size_t>(height), false);
  progress->rows_done = 0;
}

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  const std::size_t total = progress->rows.size();
  const std::size_t from = static_cast<std::size_t>(std::clamp(y, 0, static_cast<int>(total)));
  const std::size_t to = static_cast<std::size_t>(std::clamp(y + std::max(height, 0), 0, static_cast<int>(total)));
  for (std::size_t row = from; row < to; ++row) {
    if (!progress->rows[row]) ++progress->rows_done;
    progress->rows[row] = true;
  }
}

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && std::ranges::equal(bytes.subspan(at, magic.size()), magic);
}

constexpr std::uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kJpegMagic[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kGifMagic[] = {'G', 'I', 'F', '8'};
constexpr std::uint8_t kBmpMagic[] = {'B', 'M'};
constexpr std::uint8_t kIcoMagic[] = {0, 0, 1, 0};

// A bitmap header (in a .bmp after its 14-byte file header, or an icon's entry) whose length
// is one the format defines and whose sides are within what an image may have. The bitmap and
// icon loaders take memory for the header and for a row from these fields before they report
// a size, so a forged length or width would cost gigabytes before the size check could refuse it.
Status check_bitmap_header(std::span<const std::uint8_t> bytes, std::size_t at, bool icon) {
  if (bytes.size() < at + 12) return fail("the bitmap header is cut off");
  const std::uint32_t length = u32_at(bytes, at);
  constexpr std::uint32_t kLengths[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(kLengths), std::end(kLengths), length) == std::end(kLengths))
    return fail("the bitmap header has an unknown length (" + std::to_string(length) + ")");
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (length == 12) {
    width = static_cast<std::uint64_t>(bytes[at + 4] | bytes[at + 5] << 8);
    height = static_cast<std::uint64_t>(bytes[at + 6] | bytes[at + 7] << 8);
  } else {
    const auto side = [&](std::size_t offset) {
      const auto value = static_cast<std::int32_t>(u32_at(bytes, at + offset));
      return static_cast<std::uint64_t>(value < 0 ? -static_cast<std::int64_t>(value) : value);
    };
    width = side(4);
    height = side(8);
  }
  // The colour table is taken at the size the header announces.
  const std::size_t bits_at = at + (length == 12 ? 10 : 14);
  if (bytes.size() < bits_at + 2) return fail("the bitmap header is cut off");
  const unsigned bits = static_cast<unsigned>(bytes[bits_at] | bytes[bits_at + 1] << 8);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail("the bitmap has an unknown depth (" + std::to_string(bits) + " bits)");
  if (length >= 40) {
    if (bytes.size() < at + 40) return fail("the bitmap header is cut off");
    if (u32_at(bytes, at + 32) > 256) return fail("the bitmap announces more than 256 colours");
  }
  if (icon) height /= 2;  // an icon's bitmap holds the picture and its mask, one above the other
  return core::check_image_size(width == 0 ? 1 : width, height == 0 ? 1 : height);
}

// Names the loader for the data's format, after checking the fields of the formats whose loaders
// trust them with memory. Other formats the platform could read are not taken.
Result<const char*> loader_for(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, kPngMagic)) return "png";
  if (starts_with(bytes, kJpegMagic)) return "jpeg";
  if (starts_with(bytes, kGifMagic)) return "gif";
  if (starts_with(bytes, kBmpMagic)) {
    if (bytes.size() < 14 || u32_at(bytes, 10) > bytes.size()) return fail("the bitmap is cut off");
    if (auto header = check_bitmap_header(bytes, 14, false); !header) return fail(header.error());
    return "bmp";
  }
  if (starts_with(bytes, kIcoMagic)) {
    const std::size_t count = bytes.size() >= 6 ? static_cast<std::size_t>(bytes[4] | bytes[5] << 8) : 0;
    const std::size_t directory = 6 + 16 * count;
    if (count == 0 || bytes.size() < directory) return fail("the icon's directory is cut off");
    for (std::size_t entry = 6; entry < directory; entry += 16) {
      const std::uint64_t length = u32_at(bytes, entry + 8);
      const std::uint64_t offset = u32_at(bytes, entry + 12);
      if (offset < directory || offset + length > bytes.size()) return fail("an icon's image lies outside the data");
      if (starts_with(bytes, kPngMagic, static_cast<std::size_t>(offset))) continue;
      if (auto header = check_bitmap_header(bytes, static_cast<std::size_t>(offset), true); !header)
        return fail(header.error());
    }
    return "ico";
  }
  return fail("the data is not a PNG, JPEG, GIF, BMP or ICO image");
}

}  // namespace

Result<core::Pixels> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the image data is empty");
  auto format = loader_for(bytes);
  if (!format) return fail("cannot decode the image: " + format.error());
  GError* type_error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(*format, &type_error));
  if (!loader) {
    std::string text = "cannot decode the image: " + error_text(type_error);
    g_clear_error(&type_error);
    return fail(text);
  }
  Progress check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &check);

  GError* error = nullptr;
  // Fed in pieces, so that a refused size stops the loader before it reads the rest.
  constexpr std::size_t kPiece = 64 * 1024;
  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written && check.verdict; at += kPiece) {
    const std::size_t piece = std::min(kPiece, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, piece, &error);
  }
  GError* close_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr);
  if (!check.verdict) {
    g_clear_error(&error);
    g_clear_error(&close_error);
    return fail("cannot decode the image: " + check.verdict.error());
  }
  if (!written || !closed) {
    std::string text = "cannot decode the image: " + error_text(error ? error : close_error);
    g_clear_error(&error);
    g_clear_error(&close_error);
    return fail(text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return fail("cannot decode the image: the data holds no image");

  if (check.rows.empty() || check.rows_done != check.rows.size())
    return fail("cannot decode the image: the data ends before the image does");

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (auto size = core::check_image_size(static_cast<std::uint64_t>(std::max(width, 0)),
                                         static_cast<std::uint64_t>(std::max(height, 0)));
      !size)
    return fail("cannot decode the image: " + size.error());
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return fail("cannot decode the image: unsupported pixel format");
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (channels != (alpha ? 4 : 3)) return fail("cannot decode the image: unsupported pixel format");
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);

  core::Pixels out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* to = out.rgba.data();
  for (int y = 0; y < height; ++y) {
    const guint8* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      *to++ = pixel[0];
      *to++ = pixel[1];
      *to++ = pixel[2];
      *to++ = alpha ? pixel[3] : 0xFF;
    }
  }
  return out;
}

}  // namespace fw::gtk
