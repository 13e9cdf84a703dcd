#include "os/private_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace os {

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& inside, std::string_view prefix) {
  // mkdtemp makes the folder with mode 0700 and fails rather than use a name that exists.
  std::string pattern = (inside / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return fail(os_error_text(errno));
  return std::filesystem::path(std::move(pattern));
}

}  // namespace os
