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
// Thread: one owner; a reader on another thread may pread() what `size()` says was written.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace fw::plugins::update_detail {

// A read-only view of a whole file. Its pages are the file's: they are read in as they are
// looked at and need not all be in memory at once.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();
  [[nodiscard]] std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

class PackageFile {
 public:
  // A new empty file in the temporary folder ($TMPDIR or /tmp).
  [[nodiscard]] static Result<PackageFile> create();
  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  ~PackageFile();

  [[nodiscard]] Status append(std::string_view bytes);
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] int descriptor() const { return fd_; }
  [[nodiscard]] Result<MappedFile> map() const;

  // Gives the file the fixed name "installer" (nothing from the server decides where anything
  // is written) in a new private folder (mode 0700) under the temporary folder, makes it
  // executable by this user only (0700) and closes it, since a file open for writing cannot be
  // run. Returns its path. On failure nothing is left behind: neither the installer nor, once
  // this object is gone, the package file.
  [[nodiscard]] Result<std::filesystem::path> install();

 private:
  PackageFile(int fd, bool linkable) : fd_(fd), linkable_(linkable) {}
  int fd_ = -1;
  bool linkable_ = false;  // an unnamed temporary file, which may be given a name later
  std::uint64_t size_ = 0;
};

// Removes an installer made by PackageFile::install and its folder.
void remove_installer(const std::filesystem::path& installer);

}  // namespace fw::plugins::update_detail
