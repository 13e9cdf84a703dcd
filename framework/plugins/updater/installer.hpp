#pragma once
// The package on its way to becoming the installer.
//
// Its bytes are written as they arrive, before anything is known about them, so the file they
// go to is kept harmless until the package has verified: it has no name in any folder (an
// unnamed temporary file, or one whose name is removed as soon as it is made where the file
// system cannot make unnamed ones), only this user may read or write it, nobody may run it,
// and it is gone once this object is, or the process, however the process ends. Only
// `install()` gives it a name in a private folder and makes it executable.
//
// Thread: one owner; a reader on another thread may read back what `size()` says was written.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "framework/result.hpp"
#include "os/file.hpp"
#include "os/mapped_file.hpp"

namespace fw::plugins::update_detail {

class PackageFile {
 public:
  // A new empty file in the temporary folder ($TMPDIR or /tmp).
  [[nodiscard]] static Result<PackageFile> create();

  [[nodiscard]] Status append(std::string_view bytes);
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] const os::File& file() const { return file_; }
  [[nodiscard]] Result<os::MappedFile> map() const;

  // Gives the file the fixed name "installer" (nothing from the server decides where anything
  // is written) in a new private folder (mode 0700) under the temporary folder, makes it
  // executable by this user only (0700) and closes it, since a file open for writing cannot be
  // run. Returns its path. On failure nothing is left behind: neither the installer nor, once
  // this object is gone, the package file.
  [[nodiscard]] Result<std::filesystem::path> install();

 private:
  explicit PackageFile(os::File file) : file_(std::move(file)) {}
  os::File file_;
  std::uint64_t size_ = 0;
};

// Removes an installer made by PackageFile::install and its folder.
void remove_installer(const std::filesystem::path& installer);

}  // namespace fw::plugins::update_detail
