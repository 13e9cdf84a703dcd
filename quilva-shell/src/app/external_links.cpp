#include "app/external_links.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/executable_dir.hpp"
#include "os/process.hpp"

namespace quilva {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kDefaultHttpsPort = "443";
// User information, a backslash (which some URL readers take for '/'), a query or a fragment
// before the first '/' would let the browser see a different host from the one checked here.
constexpr std::string_view kForbiddenInAuthority{"@\\?#", 4};

fw::Status refuse(std::string_view text) { return fw::fail(std::string(text)); }

// ASCII letters only: a non-ASCII byte is never folded, so no locale can turn a foreign host
// into an allowed one.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The folders of PATH, in order. Empty and relative entries stand for the working directory;
// they are dropped by the lookup.
std::vector<std::filesystem::path> path_folders() {
  std::vector<std::filesystem::path> folders;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return folders;
  std::string_view rest(path);
  for (;;) {
    const std::size_t colon = rest.find(':');
    folders.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

}  // namespace

bool is_allowed_host(std::string_view host) {
  for (std::string_view entry : kAllowedExternalHosts) {
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') return true;
  }
  return false;
}

fw::Status check_external_url(std::string_view url) {
  if (!url.starts_with(kHttpsPrefix)) return refuse(kHttpsOnly);

  const std::string_view rest = url.substr(kHttpsPrefix.size());
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty() || authority.find_first_of(kForbiddenInAuthority) != std::string_view::npos)
    return refuse(kDomainNotAllowed);

  const std::size_t colon = authority.find(':');
  const std::string host = ascii_lower(authority.substr(0, colon));
  // The port is judged before the host. Only the exact text "443": "0443", "+443" or
  // "443:443" are refused rather than read as numbers.
  if (colon != std::string_view::npos && authority.substr(colon + 1) != kDefaultHttpsPort)
    return refuse(kPortNotAllowed);
  if (!is_allowed_host(host)) return refuse(kDomainNotAllowed);
  return {};
}

fw::Status open_in_browser(std::string_view url, std::span<const std::string_view> system_folders) {
  std::vector<std::filesystem::path> folders;
  // A program folder we cannot name is simply not searched.
  if (auto own = os::executable_dir()) folders.push_back(std::move(*own));
  for (std::string_view folder : system_folders) folders.emplace_back(folder);
  for (auto& folder : path_folders()) folders.push_back(std::move(folder));

  // The URL goes over as it came, as the launcher's only argument. A checked URL begins with
  // "https://", so the launcher can never take it for an option.
  const std::array<std::string, 1> args{std::string(url)};
  return os::launch_detached(std::string(kBrowserLauncher), args, folders);
}

fw::Status open_external(std::string_view url, std::span<const std::string_view> system_folders) {
  if (auto checked = check_external_url(url); !checked) return checked;
  return open_in_browser(url, system_folders);
}

}  // namespace quilva
