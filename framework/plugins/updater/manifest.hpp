#pragma once
// Reading what the update server sends: the manifest, its dates and versions, and the
// announced length of a package. Everything here is outside input and is fuzzed.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/context.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/result.hpp"

namespace fw::plugins::update_detail {

inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// Semantic-version precedence: numbers compared numerically; a pre-release is lower than its
// release; pre-release identifiers compared one by one (numeric ones as numbers and below
// alphanumeric ones, alphanumeric ones in ASCII order, a shorter list lower when all before are
// equal); build metadata ignored.
[[nodiscard]] std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// An RFC 3339 date-time: "2025-03-02T08:05:09.12-03:00". Accepts 't' or a space for 'T', 'z'
// for 'Z', any number of fraction digits (kept to the nanosecond, the rest dropped), and a
// leap second 60, which is held as 59.999999999.
[[nodiscard]] std::optional<UpdateDateTime> parse_rfc3339(std::string_view text);

// A Content-Length value: an unsigned decimal number that fits 64 bits, with optional blanks
// around it; none for anything else.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// True for "https://" followed by something.
[[nodiscard]] bool is_https_url(std::string_view url);

// Reads a manifest body. The record, or none when it offers nothing newer than
// `current_version` for `target`, or why it cannot be used. The record's settings are left
// for the caller to fill in.
[[nodiscard]] Result<std::optional<UpdateRecord>> read_manifest(std::string_view body, std::string_view current_version,
                                                                std::string_view target);

}  // namespace fw::plugins::update_detail
