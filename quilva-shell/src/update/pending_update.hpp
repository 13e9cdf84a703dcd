#pragma once
// The update found by the last check, kept until `install_update` takes it.
#include <mutex>
#include <optional>

#include "framework/plugins/updater.hpp"

namespace quilva {

struct PendingUpdate {
  std::mutex mutex;
  std::optional<fw::plugins::UpdateRecord> update;
};

}  // namespace quilva
