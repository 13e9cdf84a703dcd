/*
 * Builds addresses under the program's own origin and tells whether an address belongs to that
 * origin.
 */
#include "framework/detail/own_pages.hpp"

namespace fw::detail {

std::string page_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  std::string address(kOwnOrigin);
  if (!url.starts_with('/')) address += '/';
  address += url;
  return address;
}

bool is_own_page_url(std::string_view uri) {
  if (!uri.starts_with(kOwnOrigin)) return false;
  const std::string_view rest = uri.substr(kOwnOrigin.size());
  // The boundary check stops an origin followed by more host text from counting as the program's
  // own.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace fw::detail
