#include "update/check_update.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "update/update_info.hpp"

namespace quilva {

fw::Result<fw::Json> check_update(const fw::AppHandle& app, PendingUpdate& pending) {
  // A fresh updater for every check: nothing of an earlier check is kept or reused.
  auto updater = fw::plugins::obtain_updater(app);
  if (!updater) return fw::fail(std::string(kCheckFailedPrefix) + updater.error());
  auto outcome = updater->check();
  if (!outcome) return fw::fail(std::string(kCheckFailedPrefix) + outcome.error());

  fw::Json reply = *outcome ? update_info(**outcome) : fw::Json(nullptr);
  // Only the replacement is done under the lock, never the network; the previous record is let
  // go outside it.
  std::optional<fw::plugins::UpdateRecord> previous = std::move(*outcome);
  {
    std::lock_guard lock(pending.mutex);
    pending.update.swap(previous);
  }
  return reply;
}

}  // namespace quilva
