/*
 * Parses a semantic version of the form major.minor.patch, with an optional pre-release after '-'
 * and build metadata after '+'. The build is cut off first and the pre-release next, from what
 * remains. The core must then hold exactly three dot-separated numbers.
 */
#include <charconv>

#include "framework/context.hpp"

namespace fw {
namespace {

// Checks dot-separated identifiers made of ASCII letters, digits and '-'. Empty parts, as in
// "a..b" or a trailing dot, fail. When asked, purely numeric parts may not start with zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') numeric = false;
    }
    // For a pre-release, "01" fails, while "0a" and "0" pass.
    if (numeric_without_leading_zero && numeric && part.size() > 1 && part[0] == '0') return false;
    start = end + 1;
  }
  return true;
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view full) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Rejects empty text, non-digits, values beyond 64 bits and leading zeros, so "07" fails.
  if (part.empty() || error != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    return fail("invalid semantic version: " + std::string(full));
  return value;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return fail("invalid semantic version: " + std::string(text));
    core = core.substr(0, plus);
  }
  // The search runs after the build is removed, so a '-' inside the build is not taken. A second
  // '-' stays in the pre-release: "1.0.0-rc-1" gives "rc-1".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return fail("invalid semantic version: " + std::string(text));
    core = core.substr(0, dash);
  }
  auto first = core.find('.');
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      core.find('.', second + 1) != std::string_view::npos)
    return fail("invalid semantic version: " + std::string(text));
  auto major = parse_number(core.substr(0, first), text);
  auto minor = parse_number(core.substr(first + 1, second - first - 1), text);
  auto patch = parse_number(core.substr(second + 1), text);
  if (!major) return fail(major.error());
  if (!minor) return fail(minor.error());
  if (!patch) return fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace fw
