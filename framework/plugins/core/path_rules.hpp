#pragma once
// Path texts taken apart and put together by the rules of POSIX: '/' is the only separator, a
// path is absolute when it starts with '/', and nothing touches the file system (".." is
// undone by text, not by following links). The texts are bytes; no encoding is assumed.
//
// Thread: any (pure).
#include <span>
#include <string>
#include <string_view>

namespace fw::core::paths {

// Drops "." components and repeated separators, undoes ".." against the component before it
// ("/.." stays "/"; a relative path keeps the ".." it cannot undo), and keeps one trailing
// separator when there was one, since it says the path names a folder. Empty gives ".".
[[nodiscard]] std::string normalize(std::string_view path);
// The pieces one after another with a separator between them, normalized. An absolute piece
// does not start over (that is `resolve`).
[[nodiscard]] std::string join(std::span<const std::string> pieces);
// From the last absolute piece on (or from `cwd` when none is absolute), joined, normalized and
// without a trailing separator.
[[nodiscard]] std::string resolve(std::span<const std::string> pieces, std::string_view cwd);
// The folder part, as dirname(1) gives it: "/a/b/" -> "/a", "a" -> ".", "/" -> "/".
[[nodiscard]] std::string dirname(std::string_view path);
// The last component, as basename(1) gives it: "/a/b/" -> "b", "/" -> "/"; `suffix` is taken off
// when the name ends with it and is longer than it.
[[nodiscard]] std::string basename(std::string_view path, std::string_view suffix = {});
// The last component's extension from its last '.', dot included: "a.tar.gz" -> ".gz"; empty
// when the name has no dot, or only a leading one (".profile").
[[nodiscard]] std::string extname(std::string_view path);
[[nodiscard]] bool is_absolute(std::string_view path);

}  // namespace fw::core::paths
