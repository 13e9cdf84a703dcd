#pragma once
// A new folder under the system's temporary folder, removed with everything in it when the
// object goes. Thread: any; one owner.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TemporaryFolder {
 public:
  // The folder's name starts with `prefix`; the rest is chosen by mkdtemp. Throws when the
  // folder cannot be made, so a test never runs against a missing one.
  explicit TemporaryFolder(std::string_view prefix = "quilva-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
