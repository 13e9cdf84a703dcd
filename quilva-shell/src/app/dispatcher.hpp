#pragma once
// The page's one way into the program: the twelve native commands.
//
// Thread: main thread (the framework delivers requests there). The two update commands are
// moved into tasks on the async runtime.
#include <memory>

#include "framework/request.hpp"

namespace quilva {

class EngineCommands;

// True when `request.name()` is one of the twelve commands; the request is then answered
// (inline commands before this returns, except engine_base_url while the engine starts, whose
// answer comes once the URL is stored, the wait ends or runs out). False declines it, unanswered. The
// engine commands act through `engine`.
bool dispatch_command(fw::InvokeRequest& request, const std::shared_ptr<EngineCommands>& engine);

}  // namespace quilva
