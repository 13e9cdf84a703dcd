/*
 * Builds the JSON the page gets from the update commands: the description of an offered update,
 * and the download progress counts. update_info renders the publication date as text through
 * pub_date_text only when the record has a date, and otherwise sends null.
 */
#include "update/update_info.hpp"

#include <cstdio>
#include <cstdlib>

namespace quilva {

std::string pub_date_text(const fw::plugins::UpdateDateTime& date) {
  char fraction[16];
  // The modulo keeps the field to nine digits, so 120000000 nanoseconds prints as "120000000" and
  // is trimmed below to "12".
  std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(date.nanosecond % 1'000'000'000U));
  std::string digits(fraction);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // The sign is written separately and the fields come from the magnitude, so -10800 becomes
  // "-03:00:00" rather than negative fields.
  const long offset = date.offset_seconds;
  const long magnitude = std::labs(offset);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %u:%02u:%02u.%s %c%02ld:%02ld:%02ld", static_cast<int>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day), static_cast<unsigned>(date.hour),
                static_cast<unsigned>(date.minute), static_cast<unsigned>(date.second), digits.c_str(),
                offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
  return text;
}

fw::Json update_info(const fw::plugins::UpdateRecord& record) {
  // nlohmann's objects keep their keys sorted, which is the order these keys are listed in.
  fw::Json info = fw::Json::object();
  info["currentVersion"] = record.current_version;
  info["latestVersion"] = record.version;
  info["notes"] = record.notes.value_or("");
  info["pubDate"] = record.pub_date ? fw::Json(pub_date_text(*record.pub_date)) : fw::Json(nullptr);
  return info;
}

fw::Json update_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  fw::Json progress = fw::Json::object();
  progress["downloaded"] = downloaded;
  progress["total"] = total ? fw::Json(*total) : fw::Json(nullptr);
  return progress;
}

}  // namespace quilva
