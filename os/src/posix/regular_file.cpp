#include "os/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "os/unique_fd.hpp"

namespace os {
namespace {

std::unexpected<FileRefusal> refuse(FileRefusal::Kind kind, int error_number = 0) {
  return std::unexpected(
      FileRefusal{kind, error_number ? std::system_category().message(error_number) : std::string()});
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FileRefusal> read_regular_file(const std::filesystem::path& path,
                                                                        std::uint64_t max_bytes) {
  // Non-blocking, so that opening a pipe does not wait for its writer; the descriptor is then
  // looked at, so what is read is what was looked at.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return refuse(FileRefusal::Kind::Unreadable, errno);
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) return refuse(FileRefusal::Kind::Unreadable, errno);
  if (!S_ISREG(status.st_mode)) return refuse(FileRefusal::Kind::NotRegular);
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > max_bytes)
    return refuse(FileRefusal::Kind::TooLarge);

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  // One byte more than the limit tells a file that grew past it.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > max_bytes) return refuse(FileRefusal::Kind::TooLarge);
      bytes.resize(std::min<std::uint64_t>(max_bytes + 1, bytes.size() + 64 * 1024));
    }
    const ssize_t done = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return refuse(FileRefusal::Kind::Unreadable, errno);
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace os
