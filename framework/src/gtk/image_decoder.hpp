#pragma once
// Encoded images (every format gdk-pixbuf reads: PNG, JPEG, ICO, GIF, BMP, ...) to RGBA.
//
// Thread: any; it touches no widget.
#include <cstdint>
#include <span>

#include "framework/plugins/core/image.hpp"

namespace fw::gtk {

// Refuses truncated and unreadable data and, before decoding any pixel, images larger than
// core::check_image_size allows: the memory taken is bounded by the input and that limit.
[[nodiscard]] Result<core::Pixels> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace fw::gtk
