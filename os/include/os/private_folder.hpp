#pragma once
// Folders that only this user may enter, made under a name nobody could have taken first.
#include <filesystem>
#include <string_view>

#include "os/result.hpp"

namespace os {

// Makes a new folder in `parent`, named `prefix` and six random characters, that only this
// user may read, write and enter. Errors: the system's text.
[[nodiscard]] Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                                std::string_view prefix);

}  // namespace os
