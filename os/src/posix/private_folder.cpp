#include "os/private_folder.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace os {

bool is_private_folder(const std::filesystem::path& folder) {
  struct stat info{};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  (void)::mkdir(folder.c_str(), S_IRWXU);  // one already there is judged below, as it is
  return is_private_folder(folder);
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
    return std::filesystem::path(user->pw_dir);
  return std::nullopt;
}

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent, std::string_view prefix) {
  std::string folder = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes it 0700 and fails rather than take a name that exists.
  if (::mkdtemp(folder.data()) == nullptr) return fail(os_error_text(errno));
  return std::filesystem::path(std::move(folder));
}

}  // namespace os
