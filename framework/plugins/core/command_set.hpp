#pragma once
// The shape every built-in command set shares: a plugin holding a table of commands, each with
// its arguments and a body. The arguments are checked before the body runs, and whatever the
// body returns is the reply (or the rejection text). A command whose work would hold up the
// main thread starts it instead and answers later through the request's responder.
//
// Thread: the commands run where the router calls them, the main thread; a started command
// answers from any thread.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "framework/plugin.hpp"

namespace fw::core {

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  // Called with arguments that passed the check.
  std::function<Result<Json>(const InvokeRequest& request, const Json& args)> run;
};

class CommandSet : public Plugin {
 public:
  CommandSet(std::string_view name, std::vector<Command> commands) : name_(name), commands_(std::move(commands)) {}

  [[nodiscard]] std::string_view name() const override { return name_; }
  [[nodiscard]] Status initialize(const AppHandle& /*app*/, const Json& /*config*/) override { return {}; }
  bool handle_command(std::string_view command, InvokeRequest& request) final;

  [[nodiscard]] std::span<const Command> commands() const { return commands_; }

 protected:
  // For a set whose commands share one body that reaches the set's own members: it declares
  // them once constructed, and the body learns which command it runs.
  explicit CommandSet(std::string_view name) : name_(name) {}
  struct Declared {
    std::string_view name;
    std::vector<ArgSpec> args;
  };
  using SharedBody = std::function<Result<Json>(std::string_view command, const InvokeRequest& request)>;
  void declare(std::vector<Declared> commands, const SharedBody& body);
  // Makes the declared command `name` one that answers later: `start` is called in place of
  // its body, with arguments that passed the check, and answers through request.responder(),
  // now or from another thread.
  using StartBody = std::function<void(const InvokeRequest& request)>;
  void answer_later(std::string_view name, StartBody start);

 private:
  std::string_view name_;
  std::vector<Command> commands_;
  std::vector<std::pair<std::string_view, StartBody>> started_;
};

}  // namespace fw::core
