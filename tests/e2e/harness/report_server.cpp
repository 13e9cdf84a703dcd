/*
 * Runs an HTTP server on a background thread that collects JSON reports from the page and hands it
 * queued commands. All shared state sits in Impl under one mutex. The condition variable changed
 * wakes test-side waiters when a report arrives, and wakes the long-polling /command handler when
 * a command is queued or the server stops. invoke pairs send with wait_for on a result report that
 * carries the same id. The destructor sets stopping and notifies before stopping the server, so
 * held long-polls return and the listening thread can be joined.
 */
#include "harness/report_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>

namespace e2e {

// reports and paths only grow. commands is a queue whose front is the only command a page can see
// or take. next_id starts at 1, so id 0 never names a command.
struct ReportServer::Impl {
  httplib::Server server;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Json> reports;
  std::vector<std::string> paths;
  std::deque<Json> commands;
  int next_id = 1;
  bool stopping = false;
};

namespace {
void allow_any_origin(httplib::Response& response) {
  response.set_header("Access-Control-Allow-Origin", "*");
  response.set_header("Access-Control-Allow-Headers", "*");
  response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
}
}  // namespace

ReportServer::ReportServer(int port) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  // Runs before routing for every request, records its path, and returns Unhandled so the normal
  // handlers still answer.
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(impl.mutex);
    impl.paths.push_back(request.path);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Answers CORS preflight requests on any path with 204 and the open headers.
  impl.server.Options(".*", [](const httplib::Request&, httplib::Response& response) {
    allow_any_origin(response);
    response.status = 204;
  });
  impl.server.Post("/report", [&impl](const httplib::Request& request, httplib::Response& response) {
    allow_any_origin(response);
    // Parsing does not throw; a body that is not JSON is still kept, wrapped as an unparsable
    // report, so a test can see it.
    Json report = Json::parse(request.body, nullptr, false);
    if (report.is_discarded()) report = Json{{"type", "unparsable"}, {"body", request.body}};
    {
      std::lock_guard lock(impl.mutex);
      impl.reports.push_back(std::move(report));
    }
    // Notifying after the lock is released wakes the waiters, which then rescan the reports.
    impl.changed.notify_all();
    response.set_content("{}", "application/json");
  });
  // Commands go out in two steps: a long-polled look at the next command's id, then taking it
  // by id. A page that dies between the two (a reload, a restart) takes nothing, so no command
  // is lost to a connection nobody reads any more.
  impl.server.Get("/command", [&impl](const httplib::Request&, httplib::Response& response) {
    allow_any_origin(response);
    std::unique_lock lock(impl.mutex);
    // Holds the request for up to 10 s, and the predicate form rechecks after spurious wake-ups. A
    // time-out, or a stop with no command queued, answers 204. Only the id goes out here; the
    // command stays queued.
    if (impl.changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return impl.stopping || !impl.commands.empty(); }) &&
        !impl.commands.empty()) {
      response.set_content(Json{{"id", impl.commands.front()["id"]}}.dump(), "application/json");
      return;
    }
    response.status = 204;
  });
  impl.server.Get("/take", [&impl](const httplib::Request& request, httplib::Response& response) {
    allow_any_origin(response);
    std::lock_guard lock(impl.mutex);
    const int id = std::atoi(request.get_param_value("id").c_str());
    // Only the front command can be taken, and only by its id; a stale or missing id (atoi gives
    // 0) gets 204 and leaves the queue as it is.
    if (impl.commands.empty() || impl.commands.front()["id"] != id) {
      response.status = 204;
      return;
    }
    response.set_content(impl.commands.front().dump(), "application/json");
    impl.commands.pop_front();
  });
  // A script of another origin the page names; it must never run (nor, under the page's
  // policy, even be fetched).
  impl.server.Get("/foreign.js", [](const httplib::Request&, httplib::Response& response) {
    allow_any_origin(response);
    response.set_content("window.foreignRan = true;", "text/javascript");
  });
  // A page of another origin: it tries the command channel without the load key and reports
  // what it got, as { type: "foreign", hasBridge, own, framework }.
  impl.server.Get("/foreign-page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"(<!doctype html><meta charset="utf-8"><script>
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fw;
const ask = (c, a) => channel
  ? channel.postMessage(JSON.stringify({ k: "", c, a, w: "main", v: "main", o: location.origin })).then(String, String)
  : Promise.resolve("no channel");
Promise.all([ask("echo", {}), ask("plugin:event|listen", { event: "tick", handler: 1 })]).then(([own, framework]) =>
  fetch("/report", { method: "POST", body: JSON.stringify({ type: "foreign", hasBridge: typeof window.__FW__, own, framework }) }));
</script>)",
                         "text/html");
  });
  // A pool of eight workers lets /report and /take requests be served while a /command long-poll
  // is held.
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(8); };
  // Binding on the constructing thread settles listening() before the constructor returns; the
  // background thread then only serves.
  listening_ = impl.server.bind_to_port("127.0.0.1", port);
  if (!listening_) {
    ADD_FAILURE() << "the report server cannot listen on 127.0.0.1:" << port;
    return;
  }
  // The lambda holds impl by reference, and impl_ outlives the thread because the destructor joins
  // it first.
  thread_ = std::thread([&impl] { impl.server.listen_after_bind(); });
}

ReportServer::~ReportServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  // stopping is set and announced before this call, so a /command handler waiting on changed
  // returns before the server shuts down.
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<Json> ReportServer::reports() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reports;
}

std::vector<std::string> ReportServer::requested_paths() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->paths;
}

std::optional<Json> ReportServer::wait_for(const std::function<bool(const Json&)>& match,
                                           std::chrono::milliseconds timeout, std::size_t from) const {
  std::unique_lock lock(impl_->mutex);
  std::optional<Json> found;
  // Each wake-up rescans from index from, so the earliest match wins; found stays empty if the
  // time-out passes first.
  impl_->changed.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < impl_->reports.size(); ++i)
      if (match(impl_->reports[i])) {
        found = impl_->reports[i];
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Json> ReportServer::wait_for_nth(const std::string& type, std::size_t nth,
                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  std::optional<Json> found;
  // Counts matching reports from the start on each wake-up; with types a, b, a, a call with nth 2
  // for type a returns the third report.
  impl_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const Json& report : impl_->reports)
      if (report.value("type", "") == type && ++seen == nth) {
        found = report;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Json> ReportServer::wait_for_type(const std::string& type, std::chrono::milliseconds timeout) const {
  return wait_for([&](const Json& report) { return report.value("type", "") == type; }, timeout);
}

int ReportServer::send(Json command) {
  int id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    // The id is assigned and the command queued under one lock, so ids follow queue order.
    id = impl_->next_id++;
    command["id"] = id;
    impl_->commands.push_back(std::move(command));
  }
  impl_->changed.notify_all();
  return id;
}

std::optional<Json> ReportServer::invoke(const std::string& name, Json args, std::chrono::milliseconds timeout) {
  // A report must be of type result and carry this id, so a late result for an earlier command is
  // not taken for this one.
  const int id = send(Json{{"kind", "invoke"}, {"name", name}, {"args", std::move(args)}});
  return wait_for(
      [id](const Json& report) { return report.value("type", "") == "result" && report.value("id", 0) == id; },
      timeout);
}

}  // namespace e2e
