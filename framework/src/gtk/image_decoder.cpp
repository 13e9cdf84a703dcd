#include "image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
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

}  // namespace

Result<core::Pixels> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the image data is empty");
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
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
