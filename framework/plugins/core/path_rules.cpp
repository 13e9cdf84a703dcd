/*
 * Implements the path rules on string views: `components` splits on '/', `normalize` does the "."
 * and ".." work, and join and resolve build one text and hand it to normalize.
 */
#include "path_rules.hpp"

#include <vector>

namespace fw::core::paths {
namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // `<=` lets the piece after the last separator count; empty pieces from repeated or edge
  // separators are skipped, e.g. "/a//b/" gives {"a", "b"}.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path without its trailing separators; "/" for a path made of separators only.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  // The trailing separator is noted here because `components` drops it.
  const bool folder = path.back() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." cancels the component before it unless that is itself a kept ".."; at the root it
      // is dropped, e.g. "/../a" gives "/a", while "../../a" keeps both.
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Everything cancelled: "a/.." gives "." and "a/../" gives "./".
  if (out.empty()) return folder ? "./" : ".";
  // The check on the last character keeps the root "/" from becoming "//".
  if (folder && out.back() != '/') out += '/';
  return out;
}

std::string join(std::span<const std::string> pieces) {
  std::string joined;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += piece;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> pieces, std::string_view cwd) {
  // Scans back to the last absolute piece; `first` is its index plus one, or 0 when there is none,
  // e.g. {"a", "/b", "c"} gives 2 and joins "/b/c".
  std::size_t first = pieces.size();
  while (first > 0 && !is_absolute(pieces[first - 1])) --first;
  std::string joined = first > 0 ? "" : std::string(cwd);
  for (std::size_t i = first > 0 ? first - 1 : 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += pieces[i];
  }
  return std::string(without_trailing_slashes(normalize(joined)));
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = without_trailing_slashes(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(without_trailing_slashes(path.substr(0, slash + 1)));
}

std::string basename(std::string_view path, std::string_view suffix) {
  if (path.empty()) return "";
  path = without_trailing_slashes(path);
  if (path == "/") return "/";
  // For a name without '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  // The name must stay longer than the suffix: basename("a.txt", "a.txt") keeps "a.txt".
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  const std::size_t dot = name.rfind('.');
  // A dot at 0 covers hidden names such as ".profile"; ".." is named apart, since its last dot is
  // at 1, not 0.
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  return name.substr(dot);
}

}  // namespace fw::core::paths
