#pragma once
// Where a verified package goes before it runs: a folder of its own under the temporary
// folder, readable and runnable by this user only.
#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace fw::plugins::update_detail {

// Writes `package` as an executable file (mode 0700) into a new private folder (mode 0700)
// under the temporary folder ($TMPDIR or /tmp) and returns its path. The name is fixed:
// nothing from the server decides where anything is written.
[[nodiscard]] Result<std::filesystem::path> write_installer(std::string_view package);

// Removes the installer written by write_installer and its folder.
void remove_installer(const std::filesystem::path& installer);

}  // namespace fw::plugins::update_detail
