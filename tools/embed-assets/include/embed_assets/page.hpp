#pragma once
// Reading a page folder into what the program embeds: every file under a key ("/" + its
// relative path), the script hashes a content security policy must allow, and the program's
// icon group. Host-side only: runs at build time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilva::asset_generator {

template <class T>
using Result = std::expected<T, std::string>;

using Bytes = std::vector<std::uint8_t>;

struct PageFile {
  std::string key;  // "/" + relative path, "/" between folders
  Bytes bytes;      // as read from disk
};

struct HtmlPageHashes {
  std::string key;
  std::vector<std::string> hashes;  // policy sources of the page's inline scripts
};

struct Page {
  std::vector<PageFile> files;              // ascending by key bytes, keys unique
  std::vector<std::string> script_hashes;   // one per distinct ".js" content, ascending
  std::vector<HtmlPageHashes> html_hashes;  // one per ".html" file, ascending by key
};

// Every regular file under `folder` (symbolic links followed), sorted by key. Fails on a
// missing or empty folder, an unreadable file, a name that is not UTF-8, a link loop, or two
// files that would share one key.
[[nodiscard]] Result<std::vector<PageFile>> read_page_folder(const std::filesystem::path& folder);

// Fails naming the first key that occurs twice. `files` must be sorted by key.
[[nodiscard]] Result<void> check_unique_keys(std::span<const PageFile> files);

// Adds the script and inline-script hashes to the files read.
[[nodiscard]] Page describe_page(std::vector<PageFile> files);

// "'sha256-" + base64(SHA-256(bytes)) + "'".
[[nodiscard]] std::string script_hash(std::span<const std::uint8_t> bytes);

// The text of every <script> element without a src attribute, in document order, exactly as
// written between its start and end tags. Comments are skipped.
[[nodiscard]] std::vector<std::string_view> inline_scripts(std::string_view html);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Brotli, quality 11, 22-bit window.
[[nodiscard]] Result<Bytes> brotli_compress(std::span<const std::uint8_t> bytes);

// An .ico holding the given PNG files as its images (in the order given). Fails when a file is
// not a PNG or is larger than an icon image may be (256 pixels).
[[nodiscard]] Result<Bytes> icon_group_from_pngs(std::span<const Bytes> pngs);

// The names of the page files that make up the program's icon group, when all are present.
inline constexpr std::string_view kIconPngKeys[] = {"/favicon-16.png", "/favicon-32.png", "/favicon-48.png"};

struct TableSource {
  const Page* page = nullptr;
  std::span<const Bytes> stored;  // compressed bytes, one per page file, same order
  std::span<const std::uint8_t> icon;
  std::string origin_note;  // where the data came from, for the header comment
};

// The C++ source that defines the generated functions of framework/assets/embedded_assets.hpp.
[[nodiscard]] std::string write_table_source(const TableSource& source);

}  // namespace quilva::asset_generator
