#pragma once
// Where the usual base folders are for the running user and program: the XDG base folders, the
// user's own folders (desktop, documents ...) from the user-dirs file, the program's folders
// under its identifier, the resource folder and the temporary folder.
//
// Thread: any. `resolve_base_folder` is pure; `FolderEnvironment::current` reads the process
// environment and the user-dirs file.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace fw::core {

struct FolderEnvironment {
  std::function<std::optional<std::string>(std::string_view)> variable;  // environment lookup
  std::string home;                                                      // the user's home folder
  std::string user_dirs_file;  // contents of <config>/user-dirs.dirs, empty when absent
  std::string identifier;      // the program's identifier
  Result<std::string> resource_dir = fail("no resource folder");

  // The environment of this process, for `identifier`, with `resource_dir`.
  static FolderEnvironment current(std::string identifier, Result<std::string> resource_dir);
};

// The names `resolve_base_folder` knows, in the order the reference table lists them.
[[nodiscard]] std::span<const std::string_view> base_folder_names();

// The absolute folder named `name`, or why there is none.
[[nodiscard]] Result<std::string> resolve_base_folder(std::string_view name, const FolderEnvironment& env);

}  // namespace fw::core
