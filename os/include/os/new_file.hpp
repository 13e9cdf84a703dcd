#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

#include "os/result.hpp"

namespace os {

// Makes the file `path` and writes `bytes` into it. Fails, touching nothing, when anything is at
// that name already: a file, a folder or a symbolic link (which is not followed). The file is
// readable and writable by this user only; a write that fails removes the file again.
[[nodiscard]] Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace os
