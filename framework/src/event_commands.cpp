// The framework's own `event` command group: a page subscribes to events, drops a
// subscription, and emits to everyone or to one window.
#include <algorithm>

#include "framework/detail/app_core.hpp"
#include "framework/detail/command_router.hpp"

namespace fw::detail {
namespace {

// The arguments must be an object whose `key` holds an unsigned whole number: {"handler": 3} gives
// 3. A negative value, a fraction or a missing key gives the error text.
Result<std::uint64_t> number_arg(const InvokeRequest& request, const char* key) {
  const Json& args = request.args();
  auto found = args.is_object() ? args.find(key) : args.end();
  if (found == args.end() || !found->is_number_unsigned())
    return fail(std::string("invalid args `") + key + "` for command `" + request.name() +
                "`: expected a non-negative whole number");
  return found->get<std::uint64_t>();
}

class EventCommands final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "event"; }
  [[nodiscard]] Status initialize(const AppHandle&, const Json&) override { return {}; }

  // Returns false only for commands outside `kEventCommands`, which the router then rejects as not
  // found. Returning true means the responder has been answered.
  bool handle_command(std::string_view command, InvokeRequest& request) override {
    if (std::ranges::find(kEventCommands, command) == std::ranges::end(kEventCommands)) return false;
    const Responder& responder = request.responder();
    // Every event command names its event; say so before anything else.
    auto event = request.string_arg("event");
    if (!event) {
      responder.reject(event.error());
      return true;
    }
    if (event->empty()) {
      responder.reject("invalid args `event` for command `" + request.name() + "`: the event name is empty");
      return true;
    }
    Backend& backend = request.app().core()->backend();
    const Json& args = request.args();
    // A missing payload becomes a null Json value.
    const Json payload = args.contains("payload") ? args.at("payload") : Json();
    if (command == "listen") {
      auto handler = number_arg(request, "handler");
      if (!handler) return reject(responder, handler.error());
      backend.listen_in_page(request.webview_label(), *event, *handler);
      // Answers with the handler number the page sent.
      responder.resolve(*handler);
    } else if (command == "unlisten") {
      auto id = number_arg(request, "eventId");
      if (!id) return reject(responder, id.error());
      backend.unlisten_in_page(request.webview_label(), *event, *id);
      responder.resolve(nullptr);
    } else if (command == "emit") {
      (void)request.app().emit(*event, payload);
      responder.resolve(nullptr);
    } else {
      auto target = request.string_arg("target");
      if (!target) return reject(responder, target.error());
      if (target->empty())
        return reject(responder, "invalid args `target` for command `" + request.name() + "`: the label is empty");
      backend.emit_to_window(*target, *event, payload);
      responder.resolve(nullptr);
    }
    return true;
  }

 private:
  // Returns true so a failing branch can answer and return in one statement.
  static bool reject(const Responder& responder, std::string text) {
    responder.reject(std::move(text));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> event_commands() { return std::make_unique<EventCommands>(); }

}  // namespace fw::detail
