#pragma once
// What the page receives from the update commands: the description of an offered update
// (`UpdateInfo`, the reply of `check_update`) and the download progress (`UpdateProgress`, the
// payload of `update-progress`). Both are JSON objects whose keys come in the order the page
// reads them, written compactly by the bridge.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/json.hpp"
#include "framework/plugins/updater.hpp"

namespace quilva {

// "2025-03-02 8:05:09.12 -03:00:00": the date-time in its own offset, the hour without a
// leading zero, the nanoseconds without trailing zeros (at least one digit), and the offset
// as hours, minutes and seconds.
[[nodiscard]] std::string pub_date_text(const fw::plugins::UpdateDateTime& date);

// {"currentVersion":…,"latestVersion":…,"notes":…,"pubDate":…}; `notes` is "" when the update
// has none, `pubDate` null when it has no date.
[[nodiscard]] fw::Json update_info(const fw::plugins::UpdateRecord& record);

// {"downloaded":…,"total":…}; `total` null when the download announced no length.
[[nodiscard]] fw::Json update_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// `sum` + `add`, held at the largest value instead of wrapping.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t sum, std::uint64_t add) {
  return add > UINT64_MAX - sum ? UINT64_MAX : sum + add;
}

}  // namespace quilva
