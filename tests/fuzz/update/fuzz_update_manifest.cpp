// libFuzzer target for the update manifest and the dates and versions inside it, which come
// from the update server. Builds with the updater's manifest, minisign and base64 sources.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest.hpp"

using namespace fw::plugins::update_detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto outcome = read_manifest(text, "0.1.10", "linux-x86_64");
  if (outcome && *outcome) {
    const auto& record = **outcome;
    // Only a newer release with an https package and a signature is ever offered.
    const auto offered = fw::parse_semantic_version(record.version);
    const auto running = fw::parse_semantic_version("0.1.10");
    if (!offered || !running || compare_versions(*offered, *running) != std::strong_ordering::greater) __builtin_trap();
    if (!is_https_url(record.download_url) || record.signature.empty()) __builtin_trap();
    if (record.raw_manifest != text || record.current_version != "0.1.10") __builtin_trap();
  }

  if (const auto date = parse_rfc3339(text)) {
    if (date->month < 1 || date->month > 12 || date->day < 1 || date->day > 31 || date->hour > 23 ||
        date->minute > 59 || date->second > 59 || date->nanosecond > 999'999'999)
      __builtin_trap();
  }

  // A version compares equal to itself, and the order is antisymmetric.
  const auto a = fw::parse_semantic_version(text.substr(0, size / 2));
  const auto b = fw::parse_semantic_version(text.substr(size / 2));
  if (a && compare_versions(*a, *a) != std::strong_ordering::equal) __builtin_trap();
  if (a && b && compare_versions(*a, *b) != (0 <=> compare_versions(*b, *a))) __builtin_trap();

  (void)parse_content_length(text);
  return 0;
}
