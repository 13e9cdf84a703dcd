#include "os/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/unique_fd.hpp"

namespace os {

Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL fails on any name that exists, a dangling symbolic link included; O_NOFOLLOW says so
  // again for systems that would follow one.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return fail(os_error_text(errno));
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t done = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      const int error = done < 0 ? errno : EIO;
      file.reset();
      ::unlink(path.c_str());
      return fail(os_error_text(error));
    }
    written += static_cast<std::size_t>(done);
  }
  if (::close(file.release()) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

}  // namespace os
