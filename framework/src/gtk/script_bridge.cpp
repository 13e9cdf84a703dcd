/*
 * Connects one web view's pages to the application's command router. A script injected at document
 * start carries a fresh random key. The page sends its calls as JSON strings to the "fw" message
 * handler. Each call is parsed, checked against the key, labels and URL of the page on screen, and
 * dispatched with a Responder that answers through WebKit's kept reply. renew_for_load must
 * precede each top-level load and page_committed must follow its commit, so the accepted key moves
 * from loading_key_ to page_key_ and the old page's listeners are dropped. Events go back by
 * evaluating window.__FW_EVENT__ in the page.
 */
#include "script_bridge.hpp"

#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <array>
#include <memory>
#include <utility>

#include "framework/detail/app_core.hpp"
#include "framework/detail/command_router.hpp"
#include "framework/detail/own_pages.hpp"
#include "gobject_ptr.hpp"
#include "main_thread.hpp"

namespace fw::detail {
// The page script is built as this text followed by "(settings);", so it must be an expression the
// page can call.
extern const char* const kBridgeScript;  // framework/js/bridge.js, compiled in
}

namespace fw::gtk {
namespace {

// Must match the detail part of "script-message-with-reply-received::fw" connected in the
// constructor.
constexpr const char* kHandlerName = "fw";

// Compact JSON with no indentation; invalid UTF-8 in strings is replaced, so building the text
// does not throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// 256 random bits as hex. getrandom blocks only before the system's pool is first seeded.
std::string random_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so filling resumes at `filled` until all 32 are
  // set.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // Each byte becomes two hex digits, high nibble first: 0xA7 gives "a7", so the key is 64
    // characters long.
    key += kHex[byte >> 4];
    key += kHex[byte & 0xF];
  }
  return key;
}

// Comparison whose time does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences are OR-ed together over every position instead of returning at the first mismatch.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference =
        static_cast<unsigned char>(difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  return difference == 0;
}

// One reply owed to the page. Holds WebKit objects, so it is used and released on the main
// thread only.
class PendingReply {
 public:
  // Takes its own reference to the reply, released in the destructor, and keeps the context for
  // making the answer's string value.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)), context_(ref_object(context)), command_(std::move(command)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // A request dropped without an answer would leave the page's promise pending for ever.
    if (!sent_) send(false, Json("command " + command_ + " ended without an answer"));
    // Released only after the fallback answer above, which still needs the reply.
    webkit_script_message_reply_unref(reply_);
  }

  void send(bool ok, const Json& value) {
    FW_ASSERT_MAIN_THREAD();
    // Set first so the destructor does not send a second answer.
    sent_ = true;
    // Reply text is "1" or "0" followed by the JSON: success with {"a":1} gives 1{"a":1}.
    std::string text = ok ? "1" : "0";
    text += dump(value);
    GObjectPtr<JSCValue> reply_value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, reply_value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  std::string command_;
  bool sent_ = false;
};

// A responder whose answer reaches the page from whichever thread gives it.
Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context, std::string command) {
  // The deleter runs wherever the last copy of the responder is dropped. Deletion may send the
  // fallback answer and releases WebKit objects, so off the main thread it is posted there.
  std::shared_ptr<PendingReply> pending(new PendingReply(reply, context, std::move(command)), [](PendingReply* owned) {
    if (on_main_thread())
      delete owned;
    else
      post_to_main([owned] { delete owned; });
  });
  // Answers given on the main thread are sent at once; from another thread the task holds a copy
  // of `pending`, so the reply lives until the posted send has run.
  return Responder([pending = std::move(pending)](bool ok, Json value) {
    if (on_main_thread()) {
      pending->send(ok, value);
      return;
    }
    post_to_main([pending, ok, value = std::move(value)] { pending->send(ok, value); });
  });
}

// Returns a pointer into `message`, valid while that Json is unchanged; null when the field is
// missing or not a string.
const std::string* text_field(const Json& message, const char* name) {
  auto found = message.find(name);
  return found != message.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitWebView* view, std::string window_label, std::string webview_label, BridgeHost& host)
    : view_(view),
      manager_(webkit_web_view_get_user_content_manager(view)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      host_(host) {
  FW_ASSERT_MAIN_THREAD();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
  auto on_message =
      +[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
    static_cast<ScriptBridge*>(self)->handle_message(message, reply);
    return TRUE;  // answered now or later through the kept reply
  };
  // The handler id is kept so the destructor can disconnect it; `this` is the signal's user data.
  message_handler_ = g_signal_connect(manager_, "script-message-with-reply-received::fw", G_CALLBACK(on_message), this);
  // Installs the first page script and key; page_key_ stays empty until the first commit.
  renew_for_load();
}

ScriptBridge::~ScriptBridge() {
  FW_ASSERT_MAIN_THREAD();
  // Disconnected first, so no message reaches handle_message while the bridge is being destroyed.
  g_signal_handler_disconnect(manager_, message_handler_);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
}

void ScriptBridge::renew_for_load() {
  FW_ASSERT_MAIN_THREAD();
  // Only the loading key changes here; page_key_ still belongs to the document on screen until
  // page_committed.
  loading_key_ = random_key();
  std::string source = detail::kBridgeScript;
  source += "(";
  // The argument looks like {"key":"…","window":"main","webview":"main"}.
  source += dump(Json{{"key", loading_key_}, {"window", window_label_}, {"webview", webview_label_}});
  source += ");";
  const std::string own_pages = std::string(detail::kOwnOrigin) + "/*";
  // Injected only into top frames whose URL matches the application's own origin, so pages
  // elsewhere never receive the key.
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  // Dropping all scripts removes the copy carrying the previous key, so the next document gets
  // only the newest one.
  webkit_user_content_manager_remove_all_scripts(manager_);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
}

void ScriptBridge::page_committed() {
  FW_ASSERT_MAIN_THREAD();
  // An empty page_key_ means this is the first commit; only later commits replace a page and are
  // reported to the host.
  const bool replaced = !page_key_.empty();
  page_key_ = loading_key_;
  // Subscriptions belong to the old document; the new page has to listen again.
  listeners_.clear();
  if (replaced) host_.page_ended(*this);
}

bool ScriptBridge::from_own_page(const Json& message) const {
  const std::string* key = text_field(message, "k");
  const std::string* window = text_field(message, "w");
  const std::string* webview = text_field(message, "v");
  if (!key || !window || !webview) return false;
  // Before the first commit nothing matches, and a key from a page script whose load never
  // committed is refused too.
  if (page_key_.empty() || !same_key(*key, page_key_)) return false;
  if (*window != window_label_ || *webview != webview_label_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && detail::is_own_page_url(uri);
}

void ScriptBridge::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  FW_ASSERT_MAIN_THREAD();
  Json parsed;
  if (jsc_value_is_string(message)) {
    GCharPtr text(jsc_value_to_string(message));
    parsed = Json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  }
  // A non-string message or unparsable text leaves `parsed` not an object, so `name` is null and
  // the call is rejected.
  const std::string* name = parsed.is_object() ? text_field(parsed, "c") : nullptr;
  // Made before validation so even an invalid message gets an answer; an empty command name is
  // kept for the fallback text.
  Responder responder = make_responder(reply, jsc_value_get_context(message), name ? *name : std::string());
  if (!name) {
    responder.reject("invalid bridge message");
    return;
  }
  // Missing "a" means an empty argument object. Braced initialisation runs left to right, so "a"
  // is moved out before from_own_page reads `parsed`, which needs only k, w and v.
  detail::PageCall call{*name, parsed.contains("a") ? std::move(parsed["a"]) : Json::object(), window_label_,
                        webview_label_, from_own_page(parsed)};
  const AppHandle app = host_.app_handle();
  app.core()->router().dispatch(app, std::move(call), std::move(responder));
}

void ScriptBridge::deliver_event(std::string_view event, std::string_view payload_json) {
  FW_ASSERT_MAIN_THREAD();
  auto found = listeners_.find(event);
  // No subscription, or an empty id list: nothing is evaluated in the page.
  if (found == listeners_.end() || found->second.empty()) return;
  // Builds e.g. window.__FW_EVENT__("<page key>","saved",[3,7],{"x":1}); payload_json is inserted
  // as given, so it must already be valid JSON.
  std::string script = "window.__FW_EVENT__(";
  script += dump(Json(page_key_));
  script += ',';
  script += dump(Json(std::string(event)));
  script += ",[";
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    if (i) script += ',';
    script += std::to_string(found->second[i]);
  }
  script += "],";
  script += payload_json;
  script += ')';
  // No cancellable and no callback: the script's result is never read.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void ScriptBridge::add_listener(const std::string& event, std::uint64_t id) {
  auto& ids = listeners_[event];
  // The same id added twice is stored once.
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

void ScriptBridge::remove_listener(const std::string& event, std::uint64_t id) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  std::erase(found->second, id);
  // An event left with no ids is erased, so remove_listener leaves no empty list behind.
  if (found->second.empty()) listeners_.erase(found);
}

}  // namespace fw::gtk
