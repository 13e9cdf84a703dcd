#include "image_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "framework/plugins/core/image.hpp"

namespace fw::core {
namespace {

// Encoded images are smaller than their pixels, give or take headers; an uncompressed bitmap
// of the largest accepted image plus room for its headers is the most a file may hold.
constexpr std::uintmax_t kMaxImageFileBytes = kMaxImagePixels * 4 + 1024 * 1024;

}  // namespace

Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  if (path.empty()) return fail("the image path is empty");
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return fail("cannot read the image file " + path + ": " + error.message());
  if (!std::filesystem::is_regular_file(status))
    return fail("cannot read the image file " + path + ": not a regular file");
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail("cannot read the image file " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    if (bytes.size() + got > kMaxImageFileBytes) return fail("the image file " + path + " is too large");
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (std::ferror(file.get())) return fail("cannot read the image file " + path + ": " + std::strerror(errno));
  return bytes;
}

}  // namespace fw::core
