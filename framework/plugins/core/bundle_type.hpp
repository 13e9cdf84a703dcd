#pragma once
// How the running program was installed, as far as the system can tell: from an AppImage, or
// by the Debian package manager. Null when it was not packaged (a build folder, a copy).
//
// Thread: any.
#include <filesystem>
#include <optional>
#include <string>

namespace fw::core {

struct InstallFacts {
  std::filesystem::path executable;                        // the running program's file
  std::optional<std::string> appimage;                     // $APPIMAGE, set by an AppImage's runtime
  std::filesystem::path dpkg_info = "/var/lib/dpkg/info";  // the *.list files of installed packages
};

[[nodiscard]] std::optional<std::string> bundle_type(const InstallFacts& facts);

}  // namespace fw::core
