#pragma once
// The native half of the command bridge for one web view: receives the page's calls, tells
// whether they come from the application's own page, hands them to the core's router, carries
// the replies back, and delivers emitted events to the page's listeners. The page-side half is
// framework/js/bridge.js.
//
// Thread: main thread. Replies may be given from any thread; they are carried to the main
// thread before they touch WebKit.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/json.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace fw::gtk {

class ScriptBridge;

// What the bridge needs from the application. Thread: main thread.
class BridgeHost {
 public:
  [[nodiscard]] virtual AppHandle app_handle() const = 0;
  // The page `from` served was replaced by another.
  virtual void page_ended(ScriptBridge& from) = 0;

 protected:
  ~BridgeHost() = default;
};

class ScriptBridge {
 public:
  // `view` must have been created with its own user content manager; the bridge registers the
  // message handler there. It does not own the view, and must be destroyed before it.
  ScriptBridge(WebKitWebView* view, std::string window_label, std::string webview_label, BridgeHost& host);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;
  ~ScriptBridge();

  // Called when a load of the top-level frame starts: a new key goes into a new copy of the
  // page script, for the document that load will create. The page on screen keeps its key
  // until then — a load may never replace it (a download, a cancelled or failed load).
  void renew_for_load();
  // Called when that load commits: from now on only the new document's key is accepted, and
  // the previous page's subscriptions end.
  void page_committed();

  // Calls the page's listeners of `event` with `payload_json` (a JSON text), if it has any.
  void deliver_event(std::string_view event, std::string_view payload_json);

  // The page's subscriptions ("plugin:event|listen" / "unlisten").
  void add_listener(const std::string& event, std::uint64_t id);
  void remove_listener(const std::string& event, std::uint64_t id);

  [[nodiscard]] const std::string& window_label() const { return window_label_; }
  [[nodiscard]] const std::string& webview_label() const { return webview_label_; }

 private:
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  [[nodiscard]] bool from_own_page(const Json& message) const;

  // Fixed at construction.
  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  unsigned long message_handler_ = 0;
  std::string window_label_;
  std::string webview_label_;
  BridgeHost& host_;

  // Main thread only. Replies from other threads never touch these: they carry only their own
  // reply object, which they hand back to the main thread.
  std::string loading_key_;  // in the page script, for the next document
  std::string page_key_;     // of the document on screen; empty before the first commit
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace fw::gtk
