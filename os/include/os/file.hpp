#pragma once
// A file this program writes, opened by it and owned by one object: written at its end, read
// back anywhere, given a name or the right to run only when asked.
//
// Thread: one owner writes, names and closes; other threads may read_at() what was written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace os {

class MappedFile;

class File {
 public:
  // A new empty file in `folder` that has no name there. Only this user may read or write it,
  // nobody may run it, and it is gone once closed, however the process ends. Where the file
  // system cannot make a file without a name, a named one is made and its name removed at
  // once; such a file can never be given a name (link_to fails).
  [[nodiscard]] static Result<File> create_unnamed(const std::filesystem::path& folder);
  // A new empty file at `path`, which must not exist (not even as a symbolic link): only this
  // user may read or write it.
  [[nodiscard]] static Result<File> create_new(const std::filesystem::path& path);

  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Writes all of `bytes` at the end of what this object wrote before.
  [[nodiscard]] Status append(std::string_view bytes);
  // Reads into `into` from `offset` without moving where append() writes; 0 at the end.
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, std::span<unsigned char> into) const;
  // Writes the first `length` bytes of `source` into this file, after what is there.
  [[nodiscard]] Status copy_from(const File& source, std::uint64_t length);

  // Gives a file made by create_unnamed the name `path` (which must not exist), contents and
  // permissions as they are. The file stays open.
  [[nodiscard]] Status link_to(const std::filesystem::path& path) const;
  // Only this user may read, write and run it, whatever the file-creation mask took away.
  [[nodiscard]] Status make_executable_by_owner() const;
  // Closes the file and reports what the system says of it. A file open for writing cannot be
  // run; after this it can.
  [[nodiscard]] Status close();

 private:
  friend class MappedFile;
  File(UniqueFd fd, bool linkable) noexcept : fd_(std::move(fd)), linkable_(linkable) {}
  UniqueFd fd_;
  bool linkable_ = false;
};

}  // namespace os
