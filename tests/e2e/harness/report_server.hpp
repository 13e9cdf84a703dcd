#pragma once
// The loopback HTTP server a test page reports to (POST /report) and takes commands from
// (GET /command, long-polled). It answers with open CORS headers, since the page's origin is
// the application's own scheme.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

using Json = nlohmann::json;

class ReportServer {
 public:
  // Listens on 127.0.0.1:`port`; fails the calling test when it cannot.
  explicit ReportServer(int port);
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;
  ~ReportServer();

  [[nodiscard]] bool listening() const { return listening_; }

  // Every report so far, in arrival order.
  [[nodiscard]] std::vector<Json> reports() const;
  // The first report (from index `from` on) that satisfies `match`, waiting up to `timeout`.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout,
                               std::size_t from = 0) const;
  // The `nth` report (counting from 1) of `type`.
  std::optional<Json> wait_for_nth(const std::string& type, std::size_t nth, std::chrono::milliseconds timeout) const;
  // The first report of `type`.
  std::optional<Json> wait_for_type(const std::string& type, std::chrono::milliseconds timeout) const;
  // Paths of every request the server received, in order (for requests that must not come).
  [[nodiscard]] std::vector<std::string> requested_paths() const;

  // Queues a command for the page; returns its id.
  int send(Json command);
  // Sends {kind: "invoke", name, args} and waits for its result report {ok, value}.
  std::optional<Json> invoke(const std::string& name, Json args = Json::object(),
                             std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  bool listening_ = false;
};

}  // namespace e2e
