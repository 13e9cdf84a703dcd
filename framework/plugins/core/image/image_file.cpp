#include "image_file.hpp"

#include "framework/plugins/core/image.hpp"
#include "os/regular_file.hpp"

namespace fw::core {
namespace {

// Encoded images are smaller than their pixels, give or take headers; an uncompressed bitmap
// of the largest accepted image plus room for its headers is the most a file may hold.
constexpr std::uint64_t kMaxImageFileBytes = kMaxImagePixels * 4 + 1024 * 1024;

}  // namespace

Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  if (path.empty()) return fail("the image path is empty");
  auto bytes = os::read_regular_file(path, kMaxImageFileBytes);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case os::FileRefusal::Kind::NotRegular:
      return fail("cannot read the image file " + path + ": not a regular file");
    case os::FileRefusal::Kind::TooLarge:
      return fail("the image file " + path + " is too large");
    case os::FileRefusal::Kind::Unreadable:
      break;
  }
  return fail("cannot read the image file " + path + ": " + bytes.error().reason);
}

}  // namespace fw::core
