#pragma once
#include <filesystem>
#include <string_view>

#include "os/result.hpp"

namespace os {

// Makes a new folder inside `inside`, named `prefix` and six characters nobody can guess, that
// only this user may enter. Nothing that was there before is used: the name is new, so no one
// can have prepared the folder or a link in its place. Fails when `inside` is missing or
// cannot take a new folder.
[[nodiscard]] Result<std::filesystem::path> make_private_folder(const std::filesystem::path& inside,
                                                                std::string_view prefix);

}  // namespace os
