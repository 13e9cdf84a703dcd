#include "os/executable_dir.hpp"

#include <system_error>

namespace os {

Result<std::filesystem::path> executable_dir() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(os_error_text(error.value()));
  return exe.parent_path();
}

}  // namespace os
