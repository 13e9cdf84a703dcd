/*
 * Maps a file read-only into memory and unmaps it once, when its last owner lets go; moves pass
 * the mapping on and leave the source empty.
 */
#include "os/mapped_file.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

namespace os {

Result<MappedFile> MappedFile::map(const File& file, std::uint64_t length) {
  // mmap rejects a zero length, so an empty file gets a mapping with no data.
  if (length == 0) return MappedFile();
  void* data = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, file.fd_.get(), 0);
  if (data == MAP_FAILED) return fail(os_error_text(errno));
  return MappedFile(data, static_cast<std::size_t>(length));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace os
