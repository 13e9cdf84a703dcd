#pragma once
// `check_update`: asks the updater whether a newer signed release is offered, keeps the answer
// in PendingUpdate for `install_update`, and describes it to the page.
//
// Thread: a worker of the async runtime (it waits on the network). Any number may run at once;
// the one that finishes last decides what is pending.
#include <string_view>

#include "framework/app_handle.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"
#include "update/pending_update.hpp"

namespace quilva {

inline constexpr std::string_view kCheckFailedPrefix = "No se pudo consultar la actualización: ";

// The UpdateInfo of the offered update, or null when none is offered; the rejection text when
// the updater cannot be had or the check fails, in which case PendingUpdate is left as it was.
[[nodiscard]] fw::Result<fw::Json> check_update(const fw::AppHandle& app, PendingUpdate& pending);

}  // namespace quilva
