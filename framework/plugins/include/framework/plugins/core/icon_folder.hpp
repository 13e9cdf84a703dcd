#pragma once
// A folder the shell makes for a tray icon's picture files: new, under a name nobody can guess,
// and open to this user only, so that nobody else can have put a file or a link at a name the
// shell writes. The folder a page chooses for the pictures, often one other users share (/tmp),
// only holds it.
//
// Thread: any; the folder itself is not touched after it is made, but for its removal.
#include <filesystem>
#include <memory>

#include "framework/result.hpp"

namespace fw::core {

class IconFolder {
 public:
  // Makes `chosen` (and the folders above it) when missing, and the private folder inside it;
  // the rejection says which folder could not be used and why.
  [[nodiscard]] static Result<std::shared_ptr<const IconFolder>> make_inside(const std::filesystem::path& chosen);
  // The same inside a folder that must exist already, which is not made (a system folder).
  [[nodiscard]] static Result<std::shared_ptr<const IconFolder>> make_inside_existing(
      const std::filesystem::path& folder);

  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;
  // Removes the folder when it is empty: what its users wrote there they remove themselves,
  // and anything else stays.
  ~IconFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  explicit IconFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace fw::core
