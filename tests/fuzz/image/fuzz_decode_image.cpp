// Any bytes a page sends as an encoded image: decoded or refused with a text, within bounded
// memory, never a crash. A decoded image always holds exactly width × height × 4 bytes within
// the size limit.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = fw::gtk::decode_image(std::span<const std::uint8_t>(data, size));
  if (decoded) {
    if (!fw::core::check_image_size(decoded->width, decoded->height)) std::abort();
    if (decoded->rgba.size() != std::size_t{decoded->width} * decoded->height * 4) std::abort();
  } else if (decoded.error().empty()) {
    std::abort();
  }
  return 0;
}
