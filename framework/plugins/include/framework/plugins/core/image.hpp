#pragma once
// An image as the built-in command sets hold it: straight (not premultiplied) RGBA, 8 bits a
// channel, rows top to bottom with no padding.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "framework/plugins/core/resource_table.hpp"
#include "framework/result.hpp"

namespace fw::core {

// Larger images are refused before any pixel memory is taken: 64 MiB of RGBA at most, no side
// longer than 16384.
inline constexpr std::uint64_t kMaxImagePixels = 4096ULL * 4096ULL;
inline constexpr std::uint32_t kMaxImageSide = 16384;

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Whether an image of that size may be made; the rejection says why not.
[[nodiscard]] Status check_image_size(std::uint64_t width, std::uint64_t height);
// `rgba` must hold exactly width × height × 4 bytes.
[[nodiscard]] Result<Pixels> pixels_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                              std::uint64_t height);

// Turns an encoded image (PNG, JPEG, ICO, ...) into pixels, or says why it cannot. The
// platform's decoder; it refuses sizes check_image_size refuses before decoding them.
using ImageDecoder = Result<Pixels> (*)(std::span<const std::uint8_t> bytes);

class Image final : public Resource {
 public:
  static constexpr std::string_view kKind = "image";
  explicit Image(Pixels pixels) : pixels_(std::move(pixels)) {}
  [[nodiscard]] std::string_view kind() const override { return kKind; }
  [[nodiscard]] const Pixels& pixels() const { return pixels_; }

 private:
  Pixels pixels_;
};

}  // namespace fw::core
