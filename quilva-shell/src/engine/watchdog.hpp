#pragma once
// The engine watchdog: one background thread that notices when the recorded engine process
// ends without the shell having stopped it, withdraws the base URL and reports "failed". It
// never restarts the engine. It sleeps on the engine process itself and is woken by every
// change to the record or to `stopping`, so it costs nothing while the engine runs.
//
// Thread: its own detached thread; at most one runs, guarded by `watchdog_running`.
#include "framework/app_handle.hpp"

namespace quilva {

// The body of the watchdog thread. Start it only after swapping `watchdog_running` from false
// to true.
void watch_engine(fw::AppHandle app);

}  // namespace quilva
