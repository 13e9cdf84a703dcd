#pragma once
// What counts as the program's own page: every page and file it serves lies on one origin of
// its own, whatever the platform serves it with.
//
// Thread: any.
#include <string>
#include <string_view>

namespace fw::detail {

inline constexpr std::string_view kOwnScheme = "app";
inline constexpr std::string_view kOwnOrigin = "app://localhost";

// The address a window's `url` setting loads: a relative or root-relative path names a page of
// the program's own ("index.html" -> "app://localhost/index.html"); an absolute URL is taken as
// it is.
[[nodiscard]] std::string page_url(std::string_view url);

// True when `uri` lies on the program's own origin (and not on a look-alike such as
// "app://localhost.example" or "app://localhost:8080").
[[nodiscard]] bool is_own_page_url(std::string_view uri);

}  // namespace fw::detail
