#pragma once
// One command call of a page, as the command handler receives it.
//
// Thread: created on the main thread; may be moved to a task, and its responder answered from
// any thread (the reply is carried to the main thread).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app_handle.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"

namespace fw {

class Window;

// One-shot reply channel. Copies share the same channel; only the first answer counts.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(Json value) const { answer(true, std::move(value)); }
  // Rejections are always plain texts: the page's promise rejects with a string.
  void reject(std::string text) const { answer(false, Json(std::move(text))); }
  [[nodiscard]] bool answered() const;

 private:
  void answer(bool ok, Json value) const;
  struct Channel {
    Sink sink;
    std::atomic<bool> used{false};
  };
  std::shared_ptr<Channel> channel_;
};

class InvokeRequest {
 public:
  InvokeRequest(std::string name, Json args, std::string window_label, std::string webview_label, std::string origin,
                AppHandle app, Responder responder)
      : name_(std::move(name)),
        args_(std::move(args)),
        window_label_(std::move(window_label)),
        webview_label_(std::move(webview_label)),
        origin_(std::move(origin)),
        app_(std::move(app)),
        responder_(std::move(responder)) {}

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const Json& args() const { return args_; }
  [[nodiscard]] const std::string& window_label() const { return window_label_; }
  [[nodiscard]] const std::string& webview_label() const { return webview_label_; }
  [[nodiscard]] const std::string& origin() const { return origin_; }
  [[nodiscard]] const AppHandle& app() const { return app_; }
  [[nodiscard]] const Responder& responder() const { return responder_; }

  // Argument readers. Each fails with the framework's own text, which the caller passes on.
  // The calling window (main thread only).
  [[nodiscard]] Result<std::shared_ptr<Window>> window() const;
  // A named argument of the JSON object that must be a text.
  [[nodiscard]] Result<std::string> string_arg(std::string_view key) const;
  template <class T>
  [[nodiscard]] Result<std::reference_wrapper<T>> state() const {
    return app_.state<T>();
  }

 private:
  std::string name_;
  Json args_;
  std::string window_label_;
  std::string webview_label_;
  std::string origin_;
  AppHandle app_;
  Responder responder_;
};

// Returns true when the handler takes the request (it is then answered, now or later by a
// task); false to decline it, after which the framework rejects the call as not found.
using CommandHandler = std::function<bool(InvokeRequest&)>;

// The framework's rejection text for a name nobody handles.
[[nodiscard]] std::string command_not_found_text(std::string_view name);

}  // namespace fw
