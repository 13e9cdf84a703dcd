#pragma once
// The shape every built-in command set shares: a plugin holding a table of commands, each with
// its arguments and a body. The arguments are checked before the body runs, and whatever the
// body returns is the reply (or the rejection text).
//
// Thread: the commands run where the router calls them, the main thread.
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

 private:
  std::string_view name_;
  std::vector<Command> commands_;
};

}  // namespace fw::core
