#pragma once
// The page's hold on the engine: its base URL, and a restart.
#include <memory>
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

// What the page's two engine commands do. The dispatcher is handed one, so that its own rules
// can be tested without an engine process behind them.
class EngineCommands {
 public:
  virtual ~EngineCommands() = default;
  [[nodiscard]] virtual fw::Result<std::string> base_url(EngineState& state) = 0;
  virtual void restart(const fw::AppHandle& app) = 0;
};

// The program's: the engine supervisor, through the two functions above.
[[nodiscard]] std::shared_ptr<EngineCommands> supervised_engine();

}  // namespace quilva
