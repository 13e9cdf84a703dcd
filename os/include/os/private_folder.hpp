#pragma once
// Folders that belong to the user running this process and that no other user can put files
// into: the place for files that would let another user act in this user's name (a lock, a
// channel) if they could plant or replace them.
#include <filesystem>
#include <optional>
#include <string_view>

#include "os/result.hpp"

namespace os {

// Whether `folder` is a folder (not a link to one) owned by this user, that this user may make
// files in and no other user may.
[[nodiscard]] bool is_private_folder(const std::filesystem::path& folder);

// Makes `folder` (open to this user alone) and whatever is missing above it, and says whether it
// is a private folder afterwards. A folder already there is taken as it is, not changed.
[[nodiscard]] bool ensure_private_folder(const std::filesystem::path& folder);

// This user's home folder: HOME when it holds an absolute path, else the one the system's user
// records give; none when neither does.
[[nodiscard]] std::optional<std::filesystem::path> home_folder();

// Makes a new folder in `parent`, named `prefix` and six random characters, that only this
// user may read, write and enter. Errors: the system's text.
[[nodiscard]] Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                                std::string_view prefix);

}  // namespace os
