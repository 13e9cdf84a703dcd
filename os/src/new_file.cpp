/*
 * Creates a file that must not exist yet, appends the bytes and closes it; a failed append or
 * close removes the file again.
 */
#include "os/new_file.hpp"

#include <string_view>
#include <system_error>

#include "os/file.hpp"

namespace os {

Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto file = File::create_new(path);
  if (!file) return fail(file.error());
  Status written = file->append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // A failed close counts as a failure too.
  if (written) written = file->close();
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // what this call made, and nothing else
  }
  return written;
}

}  // namespace os
