// libFuzzer target for the link check of `open_external`: the URL comes straight from the page,
// and what passes is handed to the browser as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/external_links.hpp"
#include "os/process.hpp"

namespace {

bool is_sub_domain_or_equal(std::string_view host, std::string_view entry) {
  return host == entry || (host.size() > entry.size() && host.substr(host.size() - entry.size()) == entry &&
                           host[host.size() - entry.size() - 1] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto checked = quilva::check_external_url(url);

  if (!checked) {
    // Only the policy's three texts may come out.
    const std::string& text = checked.error();
    if (text != quilva::kHttpsOnly && text != quilva::kDomainNotAllowed && text != quilva::kPortNotAllowed)
      __builtin_trap();
    if ((text == quilva::kHttpsOnly) == url.starts_with("https://")) __builtin_trap();
    return 0;
  }

  // Whatever is accepted must hold, read independently: the exact scheme, then an authority with
  // nothing that could move the host, no port but 443, and a host on the maker's site.
  if (!url.starts_with("https://")) __builtin_trap();
  const std::string_view rest = url.substr(8);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  for (char c : authority)
    if (c == '@' || c == '\\' || c == '?' || c == '#' || c == '/') __builtin_trap();
  const std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos && authority.substr(colon + 1) != "443") __builtin_trap();
  std::string host(authority.substr(0, colon));
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c == ':') __builtin_trap();
  }
  bool allowed = false;
  for (std::string_view entry : quilva::kAllowedExternalHosts) allowed = allowed || is_sub_domain_or_equal(host, entry);
  if (!allowed) __builtin_trap();

  // The launcher receives the accepted text whole (its arguments are C strings), or the launch
  // is refused and nothing starts: never a shorter text whose host was not checked.
  const auto received = os::CStringArray::create({std::string(url)});
  if (received) {
    if (received->size() != 1 || std::string_view(received->get()[0]) != url) __builtin_trap();
  } else if (received.error() != os::kNulInArgument || url.find('\0') == std::string_view::npos) {
    __builtin_trap();
  }
  return 0;
}
