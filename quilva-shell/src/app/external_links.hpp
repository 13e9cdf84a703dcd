#pragma once
// The `open_external` command: the page's outbound links (the legal pages of the sign-in
// screen) open in the user's browser, but only https links to the maker's site on the default
// port. Anything else is refused and nothing is launched.
//
// The URL is judged byte by byte as received and handed to the browser exactly as received; it
// is never parsed into parts and rebuilt, so what was checked is what is opened.
//
// Thread: open_external and open_in_browser run on the main thread (inline command);
// check_external_url and is_allowed_host are pure and may run anywhere.
#include <array>
#include <span>
#include <string_view>

#include "framework/result.hpp"

namespace quilva {

// The maker's site and its "www." form, in lower case. Each entry also admits every
// sub-domain of it.
inline constexpr std::array<std::string_view, 2> kAllowedExternalHosts{"quilva.com.ar", "www.quilva.com.ar"};

inline constexpr std::string_view kHttpsOnly = "solo se permiten URLs https";
inline constexpr std::string_view kDomainNotAllowed = "dominio no permitido";
inline constexpr std::string_view kPortNotAllowed = "puerto no permitido";

// The program that hands a URL to the desktop's handler for https links (the default browser).
inline constexpr std::string_view kBrowserLauncher = "xdg-open";
// Where the launcher is looked for after the program's own folder and before PATH.
inline constexpr std::array<std::string_view, 6> kSystemProgramFolders{"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                                                       "/usr/bin",        "/sbin",          "/bin"};

// Accepts `url`, or gives kHttpsOnly, kDomainNotAllowed or kPortNotAllowed (the first test that
// fails, in the order: scheme, authority characters, port, host).
[[nodiscard]] fw::Status check_external_url(std::string_view url);

// Whether `host` (already lower-cased) is an entry of kAllowedExternalHosts or ends with '.'
// followed by one. Nothing else about the host is looked at.
[[nodiscard]] bool is_allowed_host(std::string_view host);

// Starts the launcher with `url` as its one argument and does not wait for it. The launcher is
// looked up in the running executable's folder, then `system_folders`, then the absolute
// folders of PATH; never in the working directory. Errors: "program not found", or the
// system's text with " (os error N)".
[[nodiscard]] fw::Status open_in_browser(std::string_view url,
                                         std::span<const std::string_view> system_folders = kSystemProgramFolders);

// The command's body: check_external_url, then open_in_browser.
[[nodiscard]] fw::Status open_external(std::string_view url,
                                       std::span<const std::string_view> system_folders = kSystemProgramFolders);

}  // namespace quilva
