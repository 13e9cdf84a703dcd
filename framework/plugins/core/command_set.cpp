#include "command_set.hpp"

#include <exception>

namespace fw::core {

bool CommandSet::handle_command(std::string_view command, InvokeRequest& request) {
  const Command* found = nullptr;
  for (const Command& candidate : commands_)
    if (candidate.name == command) found = &candidate;
  if (!found) return false;
  const Responder& responder = request.responder();
  if (auto checked = check_arguments(request.name(), request.args(), found->args); !checked) {
    responder.reject(checked.error());
    return true;
  }
  // A body that throws (a JSON value it did not expect, an allocation) fails this one call; it
  // must not take the main thread, and with it the application, down.
  try {
    for (const auto& [name, start] : started_)
      if (name == found->name) {
        start(request);
        return true;
      }
    auto reply = found->run(request, request.args());
    if (reply)
      responder.resolve(std::move(*reply));
    else
      responder.reject(std::move(reply.error()));
  } catch (const std::exception& error) {
    responder.reject(std::string(request.name()) + ": " + error.what());
  }
  return true;
}

void CommandSet::declare(std::vector<Declared> commands, const SharedBody& body) {
  commands_.clear();
  for (auto& command : commands)
    commands_.push_back(
        {command.name, std::move(command.args),
         [body, name = command.name](const InvokeRequest& request, const Json&) { return body(name, request); }});
}

void CommandSet::answer_later(std::string_view name, StartBody start) { started_.emplace_back(name, std::move(start)); }

}  // namespace fw::core
