#include "installer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "framework/plugins/updater.hpp"
#include "os/exit.hpp"
#include "os/process.hpp"
#include "os/result.hpp"

namespace fw::plugins {
namespace update_detail {
namespace {

constexpr const char* kFolderPattern = "update-XXXXXX";
constexpr const char* kNamedPackagePattern = "update-package-XXXXXX";
constexpr const char* kInstallerName = "installer";
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;  // 0600
constexpr mode_t kOwnerOnly = S_IRWXU;                 // 0700

Result<std::filesystem::path> temporary_folder() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return fail("there is no temporary folder: " + error.message());
  return temporary;
}

// Copies the first `length` bytes of `from` into `to` inside the kernel.
Status copy_file(int from, int to, std::uint64_t length) {
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < length) {
    const std::uint64_t left = length - static_cast<std::uint64_t>(offset);
    const ssize_t copied =
        ::sendfile(to, from, &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1U << 30)));
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return fail(os::os_error_text("could not write the installer", errno));
    if (copied == 0) return fail("could not write the installer: the package became shorter");
  }
  return {};
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

Result<PackageFile> PackageFile::create() {
  auto temporary = temporary_folder();
  if (!temporary) return fail(temporary.error());
  const int fd = ::open(temporary->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerReadWrite);
  if (fd >= 0) return PackageFile(fd, /*linkable=*/true);

  // A file system without unnamed files: a named one whose name goes at once.
  std::string name = (*temporary / kNamedPackagePattern).string();
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return fail(os::os_error_text("could not make a file for the update", errno));
  if (::unlink(name.c_str()) != 0) {
    const int error = errno;
    ::close(named);
    return fail(os::os_error_text("could not make a file for the update", error));
  }
  return PackageFile(named, /*linkable=*/false);
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), linkable_(other.linkable_), size_(std::exchange(other.size_, 0)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    linkable_ = other.linkable_;
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status PackageFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os::os_error_text("could not write the update", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return {};
}

Result<MappedFile> PackageFile::map() const {
  if (size_ == 0) return MappedFile();
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_SHARED, fd_, 0);
  if (data == MAP_FAILED) return fail(os::os_error_text("could not read the update back", errno));
  return MappedFile(data, static_cast<std::size_t>(size_));
}

Result<std::filesystem::path> PackageFile::install() {
  auto temporary = temporary_folder();
  if (!temporary) return fail(temporary.error());
  std::string folder = (*temporary / kFolderPattern).string();
  if (::mkdtemp(folder.data()) == nullptr)
    return fail(os::os_error_text("could not make a folder for the installer", errno));
  const std::filesystem::path installer = std::filesystem::path(folder) / kInstallerName;
  auto give_up = [&](std::string text) {
    remove_installer(installer);
    return fail(std::move(text));
  };

  // An unnamed file is given its name as it is; anything else is copied.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int written_to = -1;
  if (!linkable_ || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, installer.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    written_to = ::open(installer.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
    if (written_to < 0) return give_up(os::os_error_text("could not create the installer", errno));
    if (auto copied = copy_file(fd_, written_to, size_); !copied) {
      ::close(written_to);
      return give_up(copied.error());
    }
  }
  const int target = written_to >= 0 ? written_to : fd_;
  // The umask may have taken bits away at creation.
  Status ready = ::fchmod(target, kOwnerOnly) == 0
                     ? Status{}
                     : fail(os::os_error_text("could not make the installer executable", errno));
  // Every descriptor open for writing must be closed before the file is run (ETXTBSY).
  if (written_to >= 0 && ::close(written_to) != 0 && ready)
    ready = fail(os::os_error_text("could not write the installer", errno));
  if (::close(std::exchange(fd_, -1)) != 0 && ready && written_to < 0)
    ready = fail(os::os_error_text("could not write the installer", errno));
  if (!ready) return give_up(ready.error());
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
  os::exit_now(0);
}

}  // namespace fw::plugins
