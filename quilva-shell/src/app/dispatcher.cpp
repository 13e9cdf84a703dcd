#include "app/dispatcher.hpp"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/background_color.hpp"
#include "app/engine_commands.hpp"
#include "app/external_links.hpp"
#include "app/window_commands.hpp"
#include "app/window_placement.hpp"
#include "engine/engine_state.hpp"
#include "framework/window.hpp"
#include "update/check_update.hpp"
#include "update/install_update.hpp"
#include "update/pending_update.hpp"

namespace quilva {
namespace {

// A command body that threw: the request still gets its one answer, and the thread lives on.
constexpr std::string_view kUnexpectedFailure = "Error inesperado al ejecutar el comando.";

void reject(const fw::InvokeRequest& request, std::string_view text) { request.responder().reject(std::string(text)); }

void reply(const fw::InvokeRequest& request, const fw::Status& status) {
  if (status) {
    request.responder().resolve(nullptr);
  } else {
    reject(request, status.error());
  }
}

template <class T>
void reply(const fw::InvokeRequest& request, const fw::Result<T>& result) {
  if (result) {
    request.responder().resolve(fw::Json(*result));
  } else {
    reject(request, result.error());
  }
}

// Runs a command body so that whatever it does, the request is answered and the calling thread
// (the event loop, or a worker of the async runtime) goes on. Bodies report failures as values;
// this only catches what a library underneath might still throw.
template <class Body>
void run_guarded(const fw::InvokeRequest& request, Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception&) {
    reject(request, kUnexpectedFailure);  // a no-op when the body had already answered
  } catch (...) {
    reject(request, kUnexpectedFailure);
  }
}

// ---- Inline commands ----------------------------------------------------------------------
// Inputs are read in a fixed order, the framework's first and then the page's, and a reader's
// error is the rejection as it stands: the body does not run.

template <class Body>
void on_window(const fw::InvokeRequest& request, Body body) {
  const auto window = request.window();
  if (!window) return reject(request, window.error());
  reply(request, body(**window));
}

void ready_command(const fw::InvokeRequest& request, EngineCommands&) { on_window(request, ready); }
void close_command(const fw::InvokeRequest& request, EngineCommands&) { on_window(request, window_commands::close); }
void minimize_command(const fw::InvokeRequest& request, EngineCommands&) {
  on_window(request, window_commands::minimize);
}
void is_maximized_command(const fw::InvokeRequest& request, EngineCommands&) {
  on_window(request, window_commands::is_maximized);
}
void toggle_maximize_command(const fw::InvokeRequest& request, EngineCommands&) {
  on_window(request, window_commands::toggle_maximize);
}
void start_dragging_command(const fw::InvokeRequest& request, EngineCommands&) { on_window(request, start_dragging); }

void set_background_command(const fw::InvokeRequest& request, EngineCommands&) {
  const auto window = request.window();
  if (!window) return reject(request, window.error());
  const auto color = request.string_arg("color");
  if (!color) return reject(request, color.error());
  reply(request, set_background(**window, *color));
}

void open_external_command(const fw::InvokeRequest& request, EngineCommands&) {
  const auto url = request.string_arg("url");
  if (!url) return reject(request, url.error());
  reply(request, open_external(*url));
}

void engine_base_url_command(const fw::InvokeRequest& request, EngineCommands& engine) {
  const auto state = request.state<EngineState>();
  if (!state) return reject(request, state.error());
  // While an engine is starting the answer comes later, from whichever thread ends the wait;
  // the event loop goes on meanwhile. The responder may be answered from any thread.
  engine.base_url(request.app(), state->get(), [responder = request.responder()](fw::Result<std::string> url) {
    if (url) {
      responder.resolve(fw::Json(std::move(*url)));
    } else {
      responder.reject(std::move(url.error()));
    }
  });
}

void restart_engine_command(const fw::InvokeRequest& request, EngineCommands& engine) {
  // A failed start is reported through the `engine-state` event, never here.
  engine.restart(request.app());
  request.responder().resolve(nullptr);
}

// ---- Commands run as tasks ----------------------------------------------------------------
// Each task owns its request and answers it when it ends; it reads its own inputs (the
// application handle and the managed PendingUpdate).

// Replies with the UpdateInfo of an offered update, or null.
void check_update_task(const fw::InvokeRequest& request, EngineCommands&) {
  const auto pending = request.state<PendingUpdate>();
  if (!pending) return reject(request, pending.error());
  reply(request, check_update(request.app(), pending->get()));
}

// Replies only with a failure: on success the installer has taken the process over, or the
// application is restarting, and the page's call stays open until then.
void install_update_task(const fw::InvokeRequest& request, EngineCommands&) {
  const auto pending = request.state<PendingUpdate>();
  if (!pending) return reject(request, pending.error());
  if (const auto installed = install_update(request.app(), pending->get()); !installed)
    reject(request, installed.error());
}

// ---- The command set ----------------------------------------------------------------------

enum class Runs { Inline, Task };

struct Command {
  std::string_view name;
  Runs runs;
  void (*body)(const fw::InvokeRequest&, EngineCommands&);
};

constexpr std::array<Command, 12> kCommands{{
    {"ready", Runs::Inline, ready_command},
    {"set_background", Runs::Inline, set_background_command},
    {"minimize", Runs::Inline, minimize_command},
    {"toggle_maximize", Runs::Inline, toggle_maximize_command},
    {"is_maximized", Runs::Inline, is_maximized_command},
    {"close", Runs::Inline, close_command},
    {"start_dragging", Runs::Inline, start_dragging_command},
    {"open_external", Runs::Inline, open_external_command},
    {"engine_base_url", Runs::Inline, engine_base_url_command},
    {"restart_engine", Runs::Inline, restart_engine_command},
    {"check_update", Runs::Task, check_update_task},
    {"install_update", Runs::Task, install_update_task},
}};

const Command* find_command(std::string_view name) {
  // Byte for byte: no trimming, no case folding, no prefixes. A near miss is declined and gets
  // the framework's not-found answer.
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace

bool dispatch_command(fw::InvokeRequest& request, const std::shared_ptr<EngineCommands>& engine) {
  const Command* command = find_command(request.name());
  if (!command) return false;

  if (command->runs == Runs::Task) {
    // The task takes the request over; nobody waits for it, so the event loop goes on while it
    // talks to the network. Each call is its own task.
    const fw::AppHandle app = request.app();
    app.spawn([body = command->body, engine, owned = std::make_shared<fw::InvokeRequest>(std::move(request))] {
      run_guarded(*owned, [&] { body(*owned, *engine); });
    });
    return true;
  }

  run_guarded(request, [&] { command->body(request, *engine); });
  return true;
}

}  // namespace quilva
