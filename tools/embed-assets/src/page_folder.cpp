// Walking the page folder: every regular file becomes one entry under its asset key.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "embed_assets/page.hpp"

namespace quilva::asset_generator {
namespace {

namespace fs = std::filesystem;

// A name for messages: bytes that are not UTF-8 are shown as \xNN so the terminal shows
// exactly which name is at fault.
std::string printable(std::string_view text) {
  // Splits the text into UTF-8 sequences and keeps each valid one as it is.
  std::string shown;
  std::size_t i = 0;
  while (i < text.size()) {
    // Take the longest valid UTF-8 sequence starting here, byte by byte.
    std::size_t len = 1;
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length to try. A stray continuation byte (0x80 to 0xBF) gets length
    // 1, which is_valid_utf8 refuses, so it is escaped.
    if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // When the sequence is cut off by the end or is invalid, only the lead byte is escaped and the
    // scan resumes at the next byte, so a following valid character is still shown as itself.
    if (i + len <= text.size() && is_valid_utf8(text.substr(i, len))) {
      shown.append(text.substr(i, len));
      i += len;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(lead));
      shown += hex;
      ++i;
    }
  }
  return shown;
}

Result<Bytes> read_file(const fs::path& path) {
  // unique_ptr closes the file on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected("cannot read " + printable(path.native()) + ": " + std::strerror(errno));
  Bytes bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    // A short read ends the loop whether it came from end of file or from an error; ferror below
    // tells the two apart.
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get()))
    return std::unexpected("cannot read " + printable(path.native()) + ": " + std::strerror(errno));
  return bytes;
}

// State shared by every level of the recursive walk.
struct Walk {
  std::vector<PageFile> files;
  // Holds only the folders currently being walked. A folder reached again while still in this list
  // is a link loop, but a folder reached by two separate links is walked twice, under two keys.
  std::vector<fs::path> open_folders;  // canonical paths of the folders being walked, outermost first
};

// Lists one folder, then handles its entries in name order. Files are appended with key_prefix +
// "/" + name, and subfolders recurse with that key as their prefix, so folder "css" holding
// "a.css" gives "/css/a.css".
Result<void> walk(Walk& walk_state, const fs::path& folder, const std::string& key_prefix) {
  std::error_code error;
  // Resolving links makes two routes to the same folder compare equal in the loop check.
  fs::path canonical = fs::canonical(folder, error);
  if (error) return std::unexpected("cannot read folder " + printable(folder.native()) + ": " + error.message());
  if (std::find(walk_state.open_folders.begin(), walk_state.open_folders.end(), canonical) !=
      walk_state.open_folders.end())
    return std::unexpected("symbolic link loop at " + printable(folder.native()));

  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  if (error) return std::unexpected("cannot read folder " + printable(folder.native()) + ": " + error.message());
  // Sorting makes the walk order, and so the first error reported, the same on every run.
  std::sort(entries.begin(), entries.end());

  // Pushed only after the listing succeeds and popped only on success; on any failure the caller
  // discards the whole state.
  walk_state.open_folders.push_back(canonical);
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().native();
    if (!is_valid_utf8(name)) return std::unexpected("page file name is not valid UTF-8: " + printable(entry.native()));
    const std::string key = key_prefix + "/" + name;
    // Follows symbolic links: a link is embedded as the file (or folder) it points to.
    fs::file_status status = fs::status(entry, error);
    if (error) return std::unexpected("cannot read " + printable(entry.native()) + ": " + error.message());
    if (fs::is_directory(status)) {
      if (auto walked = walk(walk_state, entry, key); !walked) return walked;
    } else if (fs::is_regular_file(status)) {
      auto bytes = read_file(entry);
      if (!bytes) return std::unexpected(bytes.error());
      walk_state.files.push_back({key, std::move(*bytes)});
    } else {
      return std::unexpected("not a regular file: " + printable(entry.native()));
    }
  }
  walk_state.open_folders.pop_back();
  return {};
}

}  // namespace

// Decodes each multi-byte sequence to its code point and checks the limits for its length.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    std::size_t len;
    std::uint32_t min;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      // "\xC0\x80" decodes to 0, which is below min 0x80, so this overlong form is refused at the
      // range check.
      len = 2, min = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, min = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      // Lead bytes 0xF8 to 0xFF, and continuation bytes met as a lead, fall through to the refusal
      // below.
      len = 4, min = 0x10000, code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

// Finds only neighbours, so a duplicate is caught only when files are sorted by key.
Result<void> check_unique_keys(std::span<const PageFile> files) {
  auto twice = std::adjacent_find(files.begin(), files.end(),
                                  [](const PageFile& a, const PageFile& b) { return a.key == b.key; });
  if (twice != files.end()) return std::unexpected("two page files map to the asset path " + printable(twice->key));
  return {};
}

// Checks the folder, walks it, refuses an empty result, then sorts by key and checks for
// duplicates, in that order.
Result<std::vector<PageFile>> read_page_folder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error))
    return std::unexpected("page folder " + printable(folder.native()) + " does not exist or is not a folder");
  Walk walk_state;
  if (auto walked = walk(walk_state, folder, ""); !walked) return std::unexpected(walked.error());
  if (walk_state.files.empty()) return std::unexpected("page folder " + printable(folder.native()) + " holds no files");
  // The walk order is not key order: a folder "a" holding "x" is walked before the file "a-b", yet
  // "/a-b" < "/a/x" because '-' (0x2D) sorts below '/' (0x2F). Hence this second sort.
  std::sort(walk_state.files.begin(), walk_state.files.end(),
            [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  if (auto unique = check_unique_keys(walk_state.files); !unique) return std::unexpected(unique.error());
  return std::move(walk_state.files);
}

}  // namespace quilva::asset_generator
