#pragma once
// A stand-in for the engine commands, so the dispatcher can be tested without an engine
// process. Each test sets what the stand-in answers and reads how it was called.
#include <functional>
#include <string>

#include "framework/app_handle.hpp"
#include "framework/result.hpp"

namespace quilva::testing {

struct EngineCommandsDouble {
  std::function<fw::Result<std::string>()> engine_url = [] { return fw::Result<std::string>("http://127.0.0.1:1"); };
  std::function<void()> on_restart = [] {};
  int url_waits = 0;
  int restarts = 0;
};

// The stand-in the engine commands of this test binary answer from. Reset by each fixture.
EngineCommandsDouble& engine_commands_double();

}  // namespace quilva::testing
