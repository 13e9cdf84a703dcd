#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace os {

struct FileRefusal {
  enum class Kind {
    Unreadable,  // the system refused: `reason` says why
    NotRegular,  // a folder, pipe, socket or device
    TooLarge,    // more than the limit
  };
  Kind kind = Kind::Unreadable;
  std::string reason;  // the system's words, without its error number ("No such file or directory")
};

// The bytes of the regular file `path` (symbolic links followed) when it holds at most
// `max_bytes`. What the path names is looked at before one byte is read: anything but a regular
// file, and a file larger than the limit, is refused at once, without waiting for a pipe's
// writer and without reading the file. A file that grows past the limit while it is read is
// refused too.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileRefusal> read_regular_file(const std::filesystem::path& path,
                                                                                      std::uint64_t max_bytes);

}  // namespace os
