#pragma once
// A read-only view of the beginning of a file. Its pages are the file's: they are read in as
// they are looked at and need not all be in memory at once.
//
// Thread: any; one owner at a time, the view may be read from several threads.
#include <cstdint>
#include <string_view>

#include "os/file.hpp"
#include "os/result.hpp"

namespace os {

class MappedFile {
 public:
  // The first `length` bytes of `file`; `file` may be closed while the view lives.
  [[nodiscard]] static Result<MappedFile> map(const File& file, std::uint64_t length);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  [[nodiscard]] std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) noexcept : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace os
