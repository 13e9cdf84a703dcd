#pragma once
// Starting, stopping and reporting the engine process.
//
// Thread: start_engine, stop_engine and shutdown_engine run on the main thread; they share
// EngineState with the probe threads and the one watchdog thread.
#include <string_view>

#include "framework/app_handle.hpp"

namespace quilva {

// The words of the `engine-state` event.
inline constexpr std::string_view kEngineStateEvent = "engine-state";
inline constexpr std::string_view kEngineStarting = "starting";
inline constexpr std::string_view kEngineReady = "ready";
inline constexpr std::string_view kEngineFailed = "failed";

// Reserves a port, launches the engine and starts its probe (and, when none runs, the
// watchdog). Reports only through `engine-state`.
void start_engine(fw::AppHandle app);
// Ends and forgets the recorded engine process and clears the base URL. Emits nothing.
void stop_engine(const fw::AppHandle& app);
// Marks the engine as stopping, then stops it. May run any number of times.
void shutdown_engine(const fw::AppHandle& app);
// Emits `engine-state` with `word`; a failure to emit is ignored.
void emit_engine_state(const fw::AppHandle& app, std::string_view word);

}  // namespace quilva
