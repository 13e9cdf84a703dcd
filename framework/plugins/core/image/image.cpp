/*
 * Checks an image's dimensions and wraps raw RGBA bytes into Pixels. pixels_from_rgba runs
 * check_image_size first, so the byte count is worked out only for sizes that passed.
 */
#include "framework/plugins/core/image.hpp"

#include <string>

namespace fw::core {

Status check_image_size(std::uint64_t width, std::uint64_t height) {
  // A zero side is reported on its own, before the limits are checked.
  if (width == 0 || height == 0)
    return fail("the image has no pixels (" + std::to_string(width) + " × " + std::to_string(height) + ")");
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
    return fail("the image is too large (" + std::to_string(width) + " × " + std::to_string(height) + "); at most " +
                std::to_string(kMaxImagePixels) + " pixels and " + std::to_string(kMaxImageSide) + " a side");
  return {};
}

Result<Pixels> pixels_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height) {
  if (auto size = check_image_size(width, height); !size) return fail(size.error());
  // Four bytes per pixel: a 2 × 3 image needs 24 bytes, and 23 or 25 fail.
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected)
    return fail("the RGBA data has " + std::to_string(rgba.size()) + " bytes; an image of " + std::to_string(width) +
                " × " + std::to_string(height) + " needs " + std::to_string(expected));
  return Pixels{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)};
}

}  // namespace fw::core
