#pragma once
#include <filesystem>

#include "os/result.hpp"

namespace os {

// The folder that holds the running executable.
[[nodiscard]] Result<std::filesystem::path> executable_dir();

}  // namespace os
