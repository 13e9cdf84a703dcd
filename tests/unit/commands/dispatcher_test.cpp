/*
 * Drives dispatch_command with requests built by a fake application and checks every reply.
 * EngineStandIn takes the engine's place. It counts URL waits and restarts, and it can hold a URL
 * reply so that another thread answers it later. The Dispatcher fixture registers EngineState and
 * adds a "main" window on one 1920 x 1080 monitor. Its TearDown waits until no update task still
 * holds the application. Inline commands must be answered before dispatch returns, while the
 * update commands answer later on a worker thread.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_commands.hpp"
#include "engine/engine_state.hpp"
#include "framework/detail/app_core.hpp"
#include "framework/testing/fake_app.hpp"
#include "test_support/wait.hpp"

namespace quilva {
namespace {

using fw::Json;
using fw::testing::FakeApp;
using fw::testing::Reply;

// A name is taken only when it matches one of these twelve exactly; names differing by case, a
// blank or an embedded NUL are declined.
constexpr const char* kCommandNames[] = {"ready",           "set_background", "minimize",       "toggle_maximize",
                                         "is_maximized",    "close",          "start_dragging", "open_external",
                                         "engine_base_url", "restart_engine", "check_update",   "install_update"};

// Answers the engine commands in an engine's place and counts how it was asked.
class EngineStandIn : public EngineCommands {
 public:
  // By default the URL is given at once, so a command answered through it still replies inline.
  std::function<fw::Result<std::string>()> engine_url = [] { return fw::Result<std::string>("http://127.0.0.1:1"); };
  int url_waits = 0;
  int restarts = 0;

  // When set, the answer is kept here instead of given at once, as a wait for the URL does.
  bool defer = false;
  EngineUrlReply deferred;

  void base_url(const fw::AppHandle& /*app*/, EngineState& /*state*/, EngineUrlReply reply) override {
    ++url_waits;
    if (defer) {
      deferred = std::move(reply);
      return;
    }
    reply(engine_url());
  }
  void restart(const fw::AppHandle& /*app*/) override { ++restarts; }
};

class Dispatcher : public ::testing::Test {
 protected:
  FakeApp app;
  const std::shared_ptr<EngineStandIn> engine = std::make_shared<EngineStandIn>();
  std::shared_ptr<fw::testing::FakeWindow> window;

  void SetUp() override {
    app.manage<EngineState>();
    window = app.add_window("main");
    window->monitors = {fw::testing::FakeWindow::monitor(0, 0, 1920, 1080)};
  }

  // An update task lets go of its request (and the application handle in it) only after it has
  // answered. Were that the last handle, the worker pool would be torn down from one of its own
  // threads; so the application is not destroyed before every task has let go.
  void TearDown() override {
    // A weak_ptr adds no owner, so use_count counts only the other holders; the fixture's app is
    // one, hence <= 1.
    const std::weak_ptr<fw::detail::AppCore> core = app.handle().core();
    EXPECT_TRUE(test_support::wait_until([&] { return core.use_count() <= 1; }, std::chrono::seconds(5),
                                         "every update task to let go of the application"));
  }

  // Dispatches like the bridge and returns the reply of an inline command, which must be there
  // when the dispatcher returns.
  Reply call_inline(const std::string& name, Json args = Json::object(), const std::string& label = "main") {
    auto call = app.call(name, std::move(args), label);
    EXPECT_TRUE(dispatch_command(*call.request, engine)) << name;
    // Answering is checked right after dispatch. wait(0) then cannot block, and a missing reply
    // becomes a visible "no reply" rejection.
    EXPECT_TRUE(call.answered()) << name << " was not answered before the dispatcher returned";
    return call.wait(std::chrono::milliseconds(0)).value_or(Reply{false, "no reply"});
  }

  // The framework's own reader error for `key` of a command called with `args`.
  std::string reader_error(const std::string& name, Json args, const std::string& key) {
    auto call = app.call(name, std::move(args));
    // The expected text comes from the same argument reader the request offers, so it follows the
    // framework's wording.
    return call.request->string_arg(key).error();
  }
};

Reply resolved(Json value) { return Reply{true, std::move(value)}; }
Reply rejected(const std::string& text) { return Reply{false, Json(text)}; }

void expect_reply(const Reply& actual, const Reply& expected) {
  EXPECT_EQ(actual.ok, expected.ok) << actual.value.dump();
  EXPECT_EQ(actual.value, expected.value);
}

TEST_F(Dispatcher, TakesEachOfTheTwelveCommandsAndAnswersIt) {
  for (const char* name : kCommandNames) {
    // Both keys are passed, so set_background and open_external have readable arguments and the
    // other commands ignore them.
    auto call = app.call(name, Json{{"color", "#060D09"}, {"url", "https://example.test/"}});
    EXPECT_TRUE(dispatch_command(*call.request, engine)) << name;
    EXPECT_TRUE(call.wait().has_value()) << name << " was never answered";
  }
}

TEST_F(Dispatcher, DeclinesNamesThatAreNotExactlyACommandAndLeavesThemUnanswered) {
  const std::vector<std::string> near_misses = {"Ready",
                                                "READY",
                                                "ready ",
                                                " ready",
                                                "ready\n",
                                                "readyx",
                                                "read",
                                                "",
                                                std::string("ready\0", 6),
                                                "is_Maximized",
                                                "toggle-maximize",
                                                "checkUpdate",
                                                "plugin:window|close"};
  for (const std::string& name : near_misses) {
    auto call = app.call(name);
    EXPECT_FALSE(dispatch_command(*call.request, engine)) << '"' << name << '"';
    // A declined request must be left unanswered for any other handler.
    EXPECT_FALSE(call.answered()) << '"' << name << '"';
  }
  // A misspelled `ready` leaves the window hidden and untouched.
  EXPECT_FALSE(window->visible);
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(Dispatcher, ShowsTheWindowOnReady) {
  expect_reply(call_inline("ready"), resolved(nullptr));
  EXPECT_TRUE(window->visible);
}

TEST_F(Dispatcher, AnswersIsMaximizedWithABoolean) {
  const Reply restored = call_inline("is_maximized");
  EXPECT_TRUE(restored.ok);
  EXPECT_EQ(restored.value, Json(false));

  window->maximized = true;
  const Reply maximized = call_inline("is_maximized");
  EXPECT_TRUE(maximized.ok);
  EXPECT_EQ(maximized.value, Json(true));
}

TEST_F(Dispatcher, TogglesMaximizeBackAndForth) {
  // The position is set before maximizing, so restoring can be checked against it.
  window->position = {100, 50};
  expect_reply(call_inline("toggle_maximize"), resolved(nullptr));
  EXPECT_TRUE(window->maximized);
  expect_reply(call_inline("toggle_maximize"), resolved(nullptr));
  EXPECT_FALSE(window->maximized);
  EXPECT_EQ(window->position, (fw::PhysicalPosition{100, 50}));
  // Each toggle reads the state first, then calls maximize or unmaximize depending on it.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"is_maximized", "maximize", "is_maximized", "unmaximize"}));
}

TEST_F(Dispatcher, ChangesNothingOnToggleWhenTheStateCannotBeRead) {
  window->fail_with("is_maximized", "state unknown");
  expect_reply(call_inline("toggle_maximize"), rejected("state unknown"));
  // Once the read fails, neither maximize nor unmaximize is called.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"is_maximized"}));
}

TEST_F(Dispatcher, MinimizesAndAsksTheWindowToClose) {
  expect_reply(call_inline("minimize"), resolved(nullptr));
  EXPECT_TRUE(window->minimized);
  expect_reply(call_inline("close"), resolved(nullptr));
  EXPECT_TRUE(window->close_requested);
}

TEST_F(Dispatcher, RejectsWindowFailuresWithTheWindowLayersPlainText) {
  struct Case {
    const char* command;
    const char* operation;
  };
  const Case cases[] = {{"ready", "show"},
                        {"close", "close"},
                        {"minimize", "minimize"},
                        {"is_maximized", "is_maximized"},
                        {"toggle_maximize", "maximize"},
                        {"start_dragging", "start_dragging"},
                        {"set_background", "set_background_color"},
                        {"set_background", "set_webview_background_color"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Each operation gets its own text, so a reply shows which call failed.
    const std::string text = std::string(c.operation) + " refused by the window system";
    window->fail_with(c.operation, text);
    expect_reply(call_inline(c.command, Json{{"color", "#060D09"}}), rejected(text));
    // Clearing the failure lets the next case start from a working window.
    window->succeed(c.operation);
  }
  // The unmaximize branch is reached only from the maximized state.
  window->maximized = true;
  window->fail_with("unmaximize", "unmaximize refused");
  expect_reply(call_inline("toggle_maximize"), rejected("unmaximize refused"));
}

TEST_F(Dispatcher, SetsTheBackgroundFromTheColourArgument) {
  // The blanks around the text are trimmed and lower-case digits are accepted.
  expect_reply(call_inline("set_background", Json{{"color", " #f4f7f4\n"}}), resolved(nullptr));
  EXPECT_EQ(window->window_background, (fw::Rgba{244, 247, 244, 255}));
  EXPECT_EQ(window->webview_background, (fw::Rgba{244, 247, 244, 255}));
}

TEST_F(Dispatcher, RejectsAColourTextWithTheParsersPlainText) {
  expect_reply(call_inline("set_background", Json{{"color", "#abc"}}), rejected("color inválido"));
  expect_reply(call_inline("set_background", Json{{"color", "orange"}}), rejected("invalid digit found in string"));
  EXPECT_FALSE(window->window_background.has_value());
}

TEST_F(Dispatcher, RejectsAnUnreadableColourWithTheReadersErrorAndChangesNothing) {
  // A missing key, a misspelled key, a number, null, and an array in place of an object.
  const std::vector<Json> unreadable = {Json::object(), Json{{"colour", "#060D09"}}, Json{{"color", 0x060D09}},
                                        Json{{"color", nullptr}}, Json::array({"#060D09"})};
  for (const Json& args : unreadable) {
    SCOPED_TRACE(args.dump());
    expect_reply(call_inline("set_background", args), rejected(reader_error("set_background", args, "color")));
  }
  EXPECT_TRUE(window->calls.empty());
  EXPECT_FALSE(window->window_background.has_value());
}

TEST_F(Dispatcher, ReadsTheCallingWindowBeforeTheColour) {
  // Neither input is readable: the window's error is the one reported.
  auto call = app.call("set_background", Json::object(), "nowhere");
  // The expected text is read from the same request before it is dispatched.
  const std::string window_error = call.request->window().error();
  ASSERT_TRUE(dispatch_command(*call.request, engine));
  expect_reply(call.wait(std::chrono::milliseconds(0)).value(), rejected(window_error));
}

TEST_F(Dispatcher, RejectsWindowCommandsFromACallerWithoutAWindow) {
  for (const char* name : {"ready", "close", "minimize", "is_maximized", "toggle_maximize", "start_dragging"}) {
    auto call = app.call(name, Json::object(), "nowhere");
    const std::string window_error = call.request->window().error();
    ASSERT_TRUE(dispatch_command(*call.request, engine)) << name;
    expect_reply(call.wait(std::chrono::milliseconds(0)).value(), rejected(window_error));
  }
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(Dispatcher, ReadsTheUrlOfOpenExternalAndIgnoresOtherKeys) {
  const Reply alone = call_inline("open_external", Json{{"url", "https://example.test/legal"}});
  const Reply with_extra = call_inline("open_external", Json{{"url", "https://example.test/legal"}, {"x", 1}});
  expect_reply(with_extra, alone);
  EXPECT_TRUE(alone.value.is_string());

  for (const Json& args : {Json::object(), Json{{"url", 443}}}) {
    SCOPED_TRACE(args.dump());
    expect_reply(call_inline("open_external", args), rejected(reader_error("open_external", args, "url")));
  }
}

TEST_F(Dispatcher, IgnoresArgumentsGivenToCommandsThatTakeNone) {
  // Extra keys, even with values of the wrong type, do not affect a command that takes no
  // arguments.
  expect_reply(call_inline("is_maximized", Json{{"color", 1}, {"url", nullptr}}), resolved(false));
}

TEST_F(Dispatcher, RepliesTheEngineUrlAsAText) {
  engine->engine_url = [] { return fw::Result<std::string>("http://127.0.0.1:51234"); };
  expect_reply(call_inline("engine_base_url"), resolved("http://127.0.0.1:51234"));
  EXPECT_EQ(engine->url_waits, 1);
}

TEST_F(Dispatcher, RejectsAMissingEngineWithThePlainText) {
  engine->engine_url = [] { return fw::Result<std::string>(fw::fail(kEngineUnavailable)); };
  const Reply reply = call_inline("engine_base_url");
  EXPECT_FALSE(reply.ok);
  // The rejection value is a bare string.
  EXPECT_EQ(reply.value, Json("motor no disponible"));  // a string, not an object carrying it
}

// While the engine starts, the URL comes after the dispatcher has returned, from the thread
// that waited for it, and still reaches the page as a text or a plain rejection.
TEST_F(Dispatcher, CarriesALaterEngineUrlAnswerFromAnotherThreadToThePage) {
  for (const bool found : {true, false}) {
    SCOPED_TRACE(found ? "url" : "rejection");
    engine->defer = true;
    auto call = app.call("engine_base_url");
    ASSERT_TRUE(dispatch_command(*call.request, engine));
    // With the reply held back, dispatch returns before any answer reaches the page.
    EXPECT_FALSE(call.answered());
    ASSERT_TRUE(engine->deferred);
    // The thread captures its own copy of the held reply, so clearing engine->deferred later does
    // not affect it.
    std::thread waiter([reply = engine->deferred, found] {
      reply(found ? fw::Result<std::string>("http://127.0.0.1:51234")
                  : fw::Result<std::string>(fw::fail(kEngineUnavailable)));
    });
    waiter.join();
    const auto reply = call.wait();
    ASSERT_TRUE(reply.has_value());
    expect_reply(*reply, found ? resolved("http://127.0.0.1:51234") : rejected("motor no disponible"));
    // Clearing the held reply lets the next pass check that dispatch stored a new one.
    engine->deferred = nullptr;
  }
}

TEST(DispatcherWithoutEngineState, RejectsEngineBaseUrlWithTheStateLookupsError) {
  const auto engine = std::make_shared<EngineStandIn>();
  FakeApp app;
  const std::string lookup_error = app.handle().state<EngineState>().error();
  auto call = app.call("engine_base_url");
  ASSERT_TRUE(dispatch_command(*call.request, engine));
  expect_reply(call.wait(std::chrono::milliseconds(0)).value(), rejected(lookup_error));
  EXPECT_EQ(engine->url_waits, 0);
}

TEST_F(Dispatcher, RestartsTheEngineAndRepliesNull) {
  expect_reply(call_inline("restart_engine"), resolved(nullptr));
  EXPECT_EQ(engine->restarts, 1);
}

TEST_F(Dispatcher, AnswersACommandWhoseBodyThrowsAndCarriesOn) {
  // The body throws instead of returning a result. The dispatcher must still reject with a string
  // and go on to serve the next command.
  engine->engine_url = []() -> fw::Result<std::string> { throw std::runtime_error("lock failed"); };
  const Reply reply = call_inline("engine_base_url");
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.value.is_string());
  expect_reply(call_inline("is_maximized"), resolved(false));
}

// The update commands leave the event loop at once: their task answers later, on a worker.
TEST_F(Dispatcher, RunsTheUpdateCommandsAsTasksThatAnswerOnAWorker) {
  for (const char* name : {"check_update", "install_update"}) {
    SCOPED_TRACE(name);
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::thread::id> answered_on;
    std::optional<Reply> reply;
    // The responder may run on any thread, so the mutex guards the fields it sets and the wait
    // below reads.
    fw::Responder responder([&](bool ok, Json value) {
      std::lock_guard lock(mutex);
      answered_on = std::this_thread::get_id();
      reply = Reply{ok, std::move(value)};
      answered.notify_all();
    });
    // The request is built by hand so that its responder is the test's own, which records the
    // answering thread.
    fw::InvokeRequest request(name, Json::object(), "main", "main", "app://localhost", app.handle(), responder);

    ASSERT_TRUE(dispatch_command(request, engine));

    std::unique_lock lock(mutex);
    // The predicate form ignores spurious wakeups and gives up after five seconds.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(5), [&] { return reply.has_value(); }));
    // The answer must come from a thread other than the one that dispatched.
    EXPECT_NE(*answered_on, std::this_thread::get_id());
    EXPECT_FALSE(reply->ok);
    EXPECT_TRUE(reply->value.is_string());
  }
}

TEST_F(Dispatcher, AnswersOtherCommandsWhileUpdateTasksAreUnderWay) {
  auto first = app.call("check_update");
  auto second = app.call("check_update");
  ASSERT_TRUE(dispatch_command(*first.request, engine));
  ASSERT_TRUE(dispatch_command(*second.request, engine));
  // An inline command is answered while both update tasks may still be running.
  expect_reply(call_inline("is_maximized"), resolved(false));
  EXPECT_TRUE(first.wait().has_value());
  EXPECT_TRUE(second.wait().has_value());
}

}  // namespace
}  // namespace quilva
