#pragma once
// The page's hold on the engine: its base URL, and a restart.
#include <string>

#include "framework/app_handle.hpp"
#include "framework/result.hpp"

namespace quilva {

struct EngineState;

inline constexpr const char* kEngineUnavailable = "motor no disponible";

// The engine base URL; waits (on the calling thread) while an engine process is recorded but
// has no URL yet, up to the state's URL wait.
[[nodiscard]] fw::Result<std::string> wait_for_engine_url(EngineState& state);
// Clears `stopping`, stops the engine and starts it anew.
void restart_engine(const fw::AppHandle& app);

}  // namespace quilva
