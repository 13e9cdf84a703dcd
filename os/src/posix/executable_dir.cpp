#include "os/executable_dir.hpp"

#include <string_view>
#include <system_error>

namespace os {

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return fail(os_error_text(error.value()));
  // The kernel marks a file that was replaced (or removed) after the start; the name is the one
  // the program was started from, which an update fills again.
  constexpr std::string_view kReplaced = " (deleted)";
  if (path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
  return std::filesystem::path(std::move(path));
}

Result<std::filesystem::path> executable_dir() {
  auto path = executable_path();
  if (!path) return fail(path.error());
  return path->parent_path();
}

}  // namespace os
