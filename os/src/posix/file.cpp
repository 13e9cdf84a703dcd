#include "os/file.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace os {
namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;  // 0600
constexpr mode_t kOwnerOnly = S_IRWXU;                 // 0700
// The most one sendfile() call is asked to move; the kernel moves less than 2 GiB at a time.
constexpr std::uint64_t kCopyStep = std::uint64_t{1} << 30;

}  // namespace

Result<File> File::create_unnamed(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerReadWrite);
  if (fd >= 0) return File(UniqueFd(fd), /*linkable=*/true);

  // A file system without unnamed files: a named one whose name goes at once.
  std::string name = (folder / "unnamed-XXXXXX").string();
  UniqueFd named(::mkostemp(name.data(), O_CLOEXEC));
  if (!named) return fail(os_error_text(errno));
  if (::unlink(name.c_str()) != 0) return fail(os_error_text(errno));
  return File(std::move(named), /*linkable=*/false);
}

Result<File> File::create_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerReadWrite);
  if (fd < 0) return fail(os_error_text(errno));
  return File(UniqueFd(fd), /*linkable=*/false);
}

Status File::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<unsigned char> into) const {
  for (;;) {
    const ssize_t got = ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

Status File::copy_from(const File& source, std::uint64_t length) {
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < length) {
    const std::uint64_t left = length - static_cast<std::uint64_t>(offset);
    const ssize_t copied =
        ::sendfile(fd_.get(), source.fd_.get(), &offset, static_cast<std::size_t>(std::min(left, kCopyStep)));
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return fail(os_error_text(errno));
    if (copied == 0) return fail("the file to copy is shorter than " + std::to_string(length) + " bytes");
  }
  return {};
}

Status File::link_to(const std::filesystem::path& path) const {
  if (!linkable_) return fail("this file cannot be given a name");
  // The descriptor's entry in /proc names the unnamed file; following it links the file itself.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return fail(os_error_text(errno));
  return {};
}

Status File::make_executable_by_owner() const {
  if (::fchmod(fd_.get(), kOwnerOnly) != 0) return fail(os_error_text(errno));
  return {};
}

Status File::close() {
  // Not retried on EINTR: the descriptor is gone whatever close() reports.
  if (::close(fd_.release()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace os
