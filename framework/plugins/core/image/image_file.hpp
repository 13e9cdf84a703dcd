#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace fw::core {

// The whole file at `path`, read for decoding. Refuses what is not a regular file and files
// larger than any image the sets accept could come from, before reading a byte of them.
// Thread: any; it waits for the disk, so not the main thread.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_image_file(const std::string& path);

}  // namespace fw::core
