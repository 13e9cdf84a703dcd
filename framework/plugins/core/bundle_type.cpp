#include "bundle_type.hpp"

#include <fstream>
#include <system_error>

namespace fw::core {
namespace {

// Whether an installed package lists `file` among its files.
bool listed_by_a_package(const std::filesystem::path& info, const std::filesystem::path& file) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(info, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".list") continue;
    std::ifstream list(it->path());
    for (std::string line; std::getline(list, line);)
      if (line == file.native()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> bundle_type(const InstallFacts& facts) {
  std::error_code error;
  // The AppImage runtime names its image in APPIMAGE and runs the program from a mount of it.
  if (facts.appimage && std::filesystem::is_regular_file(*facts.appimage, error)) return "appimage";
  if (!facts.executable.empty() && listed_by_a_package(facts.dpkg_info, facts.executable)) return "deb";
  return std::nullopt;
}

}  // namespace fw::core
