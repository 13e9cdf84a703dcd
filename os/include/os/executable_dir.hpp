#pragma once
#include <filesystem>

#include "os/result.hpp"

namespace os {

// The file of the running executable. When an update has replaced that file since the start,
// this is the path of the new file, not of the program that runs.
[[nodiscard]] Result<std::filesystem::path> executable_path();

// The folder that holds the running executable.
[[nodiscard]] Result<std::filesystem::path> executable_dir();

}  // namespace os
