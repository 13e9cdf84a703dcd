#include "os/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace os {

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent, std::string_view prefix) {
  std::string folder = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes it 0700 and fails rather than take a name that exists.
  if (::mkdtemp(folder.data()) == nullptr) return fail(os_error_text(errno));
  return std::filesystem::path(std::move(folder));
}

}  // namespace os
