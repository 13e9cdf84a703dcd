#pragma once
// Helpers for the tests that check an embedded page: reading a page folder independently of
// the generator, and computing what the table should hold.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace page_files {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& path);

// Every regular file under `folder` by asset path ("/" + relative path), links followed.
std::map<std::string, Bytes> folder_files(const std::filesystem::path& folder);

// "'sha256-" + base64 + "'" of the bytes, as a policy source.
std::string sha256_source(std::span<const std::uint8_t> bytes);
std::string sha256_source(std::string_view text);

// The whole stream decoded with the library's one-shot call.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream, std::size_t plain_size);

}  // namespace page_files
