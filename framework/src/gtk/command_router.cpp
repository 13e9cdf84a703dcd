// Where a call that passed the access check goes: the framework's own command groups
// ("plugin:event|..."), a plugin ("plugin:<name>|..."), or the application's command handler.
#include "framework/window.hpp"
#include "gtk_backend.hpp"
#include "main_thread.hpp"

namespace fw::gtk {
namespace {

constexpr std::string_view kEventGroup = "event";

// Returns the unsigned integer stored under `key`. It fails when the args are not an object, the
// key is absent, or the value is negative, fractional or not a number. For example, {"handler": 7}
// gives 7, while {"handler": -1} or {"handler": "7"} gives an error naming both the key and the
// command.
Result<std::uint64_t> number_arg(const InvokeRequest& request, const char* key) {
  const Json& args = request.args();
  // When the args are not an object, `end()` stands for "not found", so arrays and null take the
  // failure path.
  auto found = args.is_object() ? args.find(key) : args.end();
  if (found == args.end() || !found->is_number_unsigned())
    return fail(std::string("invalid args `") + key + "` for command `" + request.name() +
                "`: expected a non-negative whole number");
  return found->get<std::uint64_t>();
}

}  // namespace

// A name that starts with kPluginPrefix is split at its first '|'. If the rest is "event|listen",
// the group is "event" and the command is "listen". Prefixed names never fall through to the
// application's handler.
void GtkBackend::route(InvokeRequest& request, ScriptBridge& from) {
  FW_ASSERT_MAIN_THREAD();
  const std::string_view name = request.name();
  if (name.starts_with(kPluginPrefix)) {
    const std::string_view rest = name.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view group = rest.substr(0, bar);
      const std::string_view command = rest.substr(bar + 1);
      if (group == kEventGroup) {
        route_event_command(command, request, from);
        return;
      }
      // Only the first plugin whose name matches is asked. If it declines, the loop stops and the
      // request is rejected, so a later plugin with the same name is never tried.
      for (auto& plugin : parts_.plugins) {
        if (plugin->name() != group) continue;
        if (plugin->handle_command(command, request)) return;
        break;
      }
    }
    // Reached when there is no '|', when no plugin matches, or when the matching plugin declines.
    request.responder().reject(command_not_found_text(name));
    return;
  }
  // The application handler is optional. If it is absent or returns false, the request is rejected
  // as not found.
  if (parts_.commands && parts_.commands(request)) return;
  request.responder().reject(command_not_found_text(name));
}

void GtkBackend::route_event_command(std::string_view command, InvokeRequest& request, ScriptBridge& from) {
  const Responder& responder = request.responder();
  auto event = request.string_arg("event");
  if (!event) {
    // Every event command names its event; say so before anything else.
    if (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to") {
      responder.reject(event.error());
      return;
    }
    // An unknown command without an event is reported as not found rather than as a bad argument.
    responder.reject(command_not_found_text(request.name()));
    return;
  }
  if (event->empty()) {
    responder.reject("invalid args `event` for command `" + request.name() + "`: the event name is empty");
    return;
  }
  const Json& args = request.args();
  // The payload defaults to a null Json when absent; only emit and emit_to use it.
  const Json payload = args.contains("payload") ? args.at("payload") : Json();
  if (command == "listen") {
    auto handler = number_arg(request, "handler");
    if (!handler) return responder.reject(handler.error());
    from.add_listener(*event, *handler);
    // A listen call resolves with the same handler id it registered.
    responder.resolve(*handler);
  } else if (command == "unlisten") {
    auto id = number_arg(request, "eventId");
    if (!id) return responder.reject(id.error());
    from.remove_listener(*event, *id);
    responder.resolve(nullptr);
  } else if (command == "emit") {
    (void)request.app().emit(*event, payload);
    responder.resolve(nullptr);
  } else if (command == "emit_to") {
    auto target = request.string_arg("target");
    if (!target) return responder.reject(target.error());
    if (target->empty())
      return responder.reject("invalid args `target` for command `" + request.name() + "`: the label is empty");
    // Delivery is posted, so it runs after work queued earlier. The payload is serialised with the
    // replace handler, so invalid UTF-8 is replaced rather than thrown on. A label that no window
    // carries delivers to nothing but still resolves.
    post_to_main([this, label = *target, name = *event,
                  text = payload.dump(-1, ' ', false, Json::error_handler_t::replace)] { deliver_event(label, name, text); });
    responder.resolve(nullptr);
  } else {
    responder.reject(command_not_found_text(request.name()));
  }
}

}  // namespace fw::gtk
