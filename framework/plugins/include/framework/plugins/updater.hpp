#pragma once
// Signed updates: a manifest over HTTPS, a package verified with a minisign public key, and
// its installer. Settings come from AppConfig::plugins["updater"]: {"endpoints": [url],
// "pubkey": base64 of the public-key file}.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/plugin.hpp"

namespace fw::plugins {

struct UpdateDateTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC
};

// An offered update, as the manifest describes it.
struct UpdateRecord {
  std::string current_version;
  std::string version;
  std::optional<std::string> notes;
  std::optional<UpdateDateTime> pub_date;
  std::string download_url;
  std::string signature;
  std::string target;
  std::string raw_manifest;
};

[[nodiscard]] std::unique_ptr<Plugin> updater();

}  // namespace fw::plugins
