#include "installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "framework/plugins/updater.hpp"
#include "os/process.hpp"

namespace fw::plugins {
namespace update_detail {
namespace {

constexpr const char* kFolderPattern = "update-XXXXXX";
constexpr const char* kInstallerName = "installer";
constexpr mode_t kOwnerOnly = S_IRWXU;  // 0700

std::string os_error(const std::string& what, int error_number) {
  return what + ": " + std::strerror(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error("could not write the installer", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> write_installer(std::string_view package) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return fail("there is no temporary folder: " + error.message());

  std::string folder = (temporary / kFolderPattern).string();
  if (::mkdtemp(folder.data()) == nullptr) return fail(os_error("could not make a folder for the installer", errno));
  const std::filesystem::path installer = std::filesystem::path(folder) / kInstallerName;

  auto give_up = [&](std::string text) {
    remove_installer(installer);
    return fail(std::move(text));
  };
  const int fd = ::open(installer.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
  if (fd < 0) return give_up(os_error("could not create the installer", errno));
  Status written = write_all(fd, package);
  // The umask may have taken bits away at creation.
  if (written && ::fchmod(fd, kOwnerOnly) != 0) written = fail(os_error("could not make the installer executable", errno));
  // The file must be closed before it is run: an open writer makes exec fail (ETXTBSY).
  if (::close(fd) != 0 && written) written = fail(os_error("could not write the installer", errno));
  if (!written) return give_up(written.error());
  return installer;
}

void remove_installer(const std::filesystem::path& installer) {
  std::error_code ignored;
  std::filesystem::remove(installer, ignored);
  std::filesystem::remove(installer.parent_path(), ignored);
}

}  // namespace update_detail

Status launch_installer_and_exit(const std::filesystem::path& installer) {
  // Started without a shell, in a session of its own, so it outlives this process; nothing of
  // ours (descriptors beyond the standard streams) reaches it.
  if (auto started = os::launch_detached(installer.string(), {}); !started) return started;
  // The installer takes over. The application's exit handling does not run on this road:
  // destructors of statics would race the threads still running, and the installer decides
  // what happens to the rest.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace fw::plugins
