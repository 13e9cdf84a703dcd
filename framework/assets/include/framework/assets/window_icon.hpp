#pragma once
// The default window icon: the icon group compiled into the program, decoded to RGBA at the
// size the system uses for large icons.
#include <cstdint>
#include <optional>
#include <span>

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace fw {

// Used when the system names no large-icon size (0 or negative).
inline constexpr std::uint32_t kDefaultIconSide = 32;

// The system's large-icon size in pixels, or 0 when the system has no such setting (as here).
[[nodiscard]] int system_large_icon_metric();

// A metric as an icon side: 0 or negative gives kDefaultIconSide.
[[nodiscard]] std::uint32_t icon_side_from_metric(int metric);

// Decodes the image of an .ico file nearest to width x height and scales it to exactly that
// size. PNG images and uncompressed DIB images (4, 8, 24 and 32 bits per pixel) are read;
// a DIB whose alpha is 0 everywhere takes its transparency from the AND mask. Every offset and
// size in the file is checked: a damaged file gives an error, never a read out of bounds.
[[nodiscard]] Result<WindowIcon> decode_icon(std::span<const std::uint8_t> ico, std::uint32_t width,
                                             std::uint32_t height);

// The icon the window gets when nothing else sets one; none when the icon cannot be read (the
// reason is not reported: the window then simply has the system's icon).
[[nodiscard]] std::optional<WindowIcon> default_window_icon(std::span<const std::uint8_t> ico);

}  // namespace fw
