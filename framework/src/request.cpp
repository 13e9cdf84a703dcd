/*
 * Carries a command's reply channel and helps handlers read the calling window and their string
 * arguments.
 */
#include "framework/request.hpp"

#include "framework/window.hpp"

namespace fw {

// Copies of a Responder share one channel, so whichever copy answers first wins, even across
// threads, through the atomic flag.
Responder::Responder(Sink sink) : channel_(std::make_shared<Channel>()) { channel_->sink = std::move(sink); }

void Responder::answer(bool ok, Json value) const {
  // A Responder without a channel ignores answers and reports itself as unanswered.
  if (!channel_) return;
  if (channel_->used.exchange(true)) return;  // only the first answer counts
  if (channel_->sink) channel_->sink(ok, std::move(value));
}

bool Responder::answered() const { return channel_ && channel_->used.load(); }

Result<std::shared_ptr<Window>> InvokeRequest::window() const {
  auto window = app_.get_webview_window(window_label_);
  if (!window) return fail("command " + name_ + " was not called from a web view window");
  return window;
}

Result<std::string> InvokeRequest::string_arg(std::string_view key) const {
  const std::string key_text(key);
  // Fails on non-object args or a missing key, naming both the key and the command in the message.
  if (!args_.is_object() || !args_.contains(key_text))
    return fail("invalid args `" + key_text + "` for command `" + name_ + "`: command " + name_ +
                " missing required key " + key_text);
  const Json& value = args_.at(key_text);
  if (!value.is_string())
    return fail("invalid args `" + key_text + "` for command `" + name_ +
                "`: invalid type: " + std::string(value.type_name()) + ", expected a string");
  return value.get<std::string>();
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace fw
