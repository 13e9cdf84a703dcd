#pragma once
// Process start-up, run and exit.
#include "framework/app_handle.hpp"
#include "framework/builder.hpp"
#include "framework/window.hpp"

namespace quilva {

// The program's entry: builds the application and runs its event loop. Never returns.
[[noreturn]] void run_application();

// The setup hook: starts the engine. Always succeeds.
fw::Status setup_app(const fw::AppHandle& app);
// Close request: stops the engine before the window closes. Scale change: re-applies the
// window's outer size in physical pixels.
void handle_window_event(const fw::AppHandle& app, fw::Window& window, const fw::WindowEvent& event);
// Exit: stops the engine once more.
void handle_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

}  // namespace quilva
