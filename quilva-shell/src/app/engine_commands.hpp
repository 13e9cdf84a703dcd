#pragma once
// The page's hold on the engine: its base URL, and a restart.
//
// Thread: main thread. The answer of a wait for the URL comes later, from the thread that
// settles it (the probe's, or the main thread on a stop or restart) or from the one thread
// that keeps the waits' deadlines.
#include <functional>
#include <memory>
#include <string>

#include "framework/app_handle.hpp"
#include "framework/result.hpp"

namespace quilva {

struct EngineState;

inline constexpr const char* kEngineUnavailable = "motor no disponible";

// Where the answer of `wait_for_engine_url` goes: the URL or the rejection text.
using EngineUrlReply = std::function<void(fw::Result<std::string>)>;

// Hands `reply` the engine base URL. At once, on the calling thread, when a URL is stored, or
// with "motor no disponible" when no engine process is recorded. Otherwise the calling thread
// goes on at once and `reply` is answered later, never under a lock of `state`: with the URL
// as soon as the probe of the recorded engine's start stores it, or "motor no disponible" when
// the state's URL wait runs out or that engine is stopped or replaced by a newer start first.
// `app` keeps `state` alive while any call waits.
void wait_for_engine_url(const fw::AppHandle& app, EngineState& state, EngineUrlReply reply);
// Clears `stopping`, stops the engine and starts it anew.
void restart_engine(const fw::AppHandle& app);

// What the page's two engine commands do. The dispatcher is handed one, so that its own rules
// can be tested without an engine process behind them.
class EngineCommands {
 public:
  virtual ~EngineCommands() = default;
  virtual void base_url(const fw::AppHandle& app, EngineState& state, EngineUrlReply reply) = 0;
  virtual void restart(const fw::AppHandle& app) = 0;
};

// The program's: the engine supervisor, through the two functions above.
[[nodiscard]] std::shared_ptr<EngineCommands> supervised_engine();

}  // namespace quilva
