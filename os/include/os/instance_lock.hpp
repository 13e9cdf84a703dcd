#pragma once
// A lock that one process at a time holds, named by a file: the sign that an instance of a
// program runs. The system lets go of it when its holder ends, however it ends, so a holder
// that died leaves nothing behind that would stop the next one.
#include <filesystem>
#include <optional>
#include <utility>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace os {

// Thread: one owner at a time; the lock may move between threads.
class InstanceLock {
 public:
  // Takes the lock named by the file at `path` without waiting; none when another process holds
  // it. The file is made when missing, readable and writable by this user alone.
  [[nodiscard]] static Result<std::optional<InstanceLock>> try_take(const std::filesystem::path& path);

 private:
  explicit InstanceLock(UniqueFd file) noexcept : file_(std::move(file)) {}
  UniqueFd file_;  // the lock lasts as long as this stays open
};

}  // namespace os
