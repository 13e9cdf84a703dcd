/*
 * Tests how FakeApp routes invoke calls. Names of the form "plugin:<name>|<command>" go to a
 * registered plugin or to the built-in event group; any other name goes to the program's invoke
 * handler, and an unmatched name gets "Command <name> not found". The permission check runs first
 * and refuses a call before any plugin or handler sees it. Further tests cover plugin
 * initialisation order and settings, the event group's listen, unlisten, emit and emit_to commands
 * with their argument checks, the test that tells the program's own page origin apart, and the
 * resolving of window URLs. Routed provides the shared application used by most tests.
 */
#include <gtest/gtest.h>

#include "framework/detail/own_pages.hpp"
#include "framework/plugin.hpp"
#include "framework/testing/fake_app.hpp"

namespace fw {
namespace {

using testing::FakeApp;
using testing::Reply;

// A command set that takes `take` (answering with what it saw) and declines everything else.
class SamplePlugin final : public Plugin {
 public:
  // When given, initialized receives "<name> <config as JSON>" on each initialisation, and outcome
  // is the Status that initialize returns, success by default.
  explicit SamplePlugin(std::string name, std::vector<std::string>* initialized = nullptr, Status outcome = {})
      : name_(std::move(name)), initialized_(initialized), outcome_(std::move(outcome)) {}
  [[nodiscard]] std::string_view name() const override { return name_; }
  [[nodiscard]] Status initialize(const AppHandle&, const Json& config) override {
    if (initialized_) initialized_->push_back(name_ + " " + config.dump());
    return outcome_;
  }
  // Returning false declines the command, which the router reports as not found.
  bool handle_command(std::string_view command, InvokeRequest& request) override {
    if (command != "take") return false;
    // The answer echoes the window label and the origin so tests can see what the router passed
    // along.
    request.responder().resolve(
        Json{{"plugin", name_}, {"window", request.window_label()}, {"origin", request.origin()}});
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string>* initialized_;
  Status outcome_;
};

// Each key gets one grant that matches only the window labelled exactly "main".
ResolvedPermissions grants_for_main(std::initializer_list<const char*> keys) {
  ResolvedPermissions acl;
  for (const char* key : keys) {
    PermissionGrant grant;
    grant.window_patterns.push_back(*LabelPattern::compile("main"));
    acl.allowed[key].push_back(grant);
  }
  return acl;
}

Reply reply_of(const FakeApp::Call& call) {
  // Waits up to one second. A missing answer is recorded as a failure and replaced by a failed
  // Reply, so the callers' comparisons still run.
  auto reply = call.wait(std::chrono::seconds(1));
  EXPECT_TRUE(reply.has_value()) << "the call was not answered";
  return reply.value_or(Reply{false, Json("no answer")});
}

// An application whose page may call the sample plugin and the event group, with a program
// handler that takes `own_command` only.
struct Routed {
  FakeApp app;
  // The names the program handler took, to show that no plugin call reached it.
  std::vector<std::string> handled;

  Routed() {
    app.plugin(std::make_unique<SamplePlugin>("sample"));
    app.invoke_handler([this](InvokeRequest& request) {
      if (request.name() != "own_command") return false;
      handled.push_back(request.name());
      request.responder().resolve("program");
      return true;
    });
    // Even malformed and unknown names are granted, so the routing test gets "not found" from the
    // router rather than an ACL refusal.
    app.permissions(grants_for_main({"plugin:sample|take", "plugin:sample|decline", "plugin:missing|take",
                                     "plugin:sample", "plugin:|take", "plugin:event|listen", "plugin:event|unlisten",
                                     "plugin:event|emit", "plugin:event|emit_to", "plugin:event|nonsense"}));
    app.add_window("main");
  }
};

TEST(CommandRouter, SendsEachNameToItsGroupPluginOrTheProgram) {
  struct Case {
    const char* name;
    Reply expected;
  };
  const Json sample_answer{{"plugin", "sample"}, {"window", "main"}, {"origin", "app://localhost"}};
  // A declining plugin, an unknown plugin, a name without "|command", an empty plugin name and an
  // unknown event command all end as "not found", just like an own command the handler refuses.
  const Case cases[] = {
      {"own_command", {true, "program"}},
      {"plugin:sample|take", {true, sample_answer}},
      {"other_command", {false, "Command other_command not found"}},
      {"plugin:sample|decline", {false, "Command plugin:sample|decline not found"}},
      {"plugin:missing|take", {false, "Command plugin:missing|take not found"}},
      {"plugin:sample", {false, "Command plugin:sample not found"}},
      {"plugin:|take", {false, "Command plugin:|take not found"}},
      {"plugin:event|nonsense", {false, "Command plugin:event|nonsense not found"}},
  };
  Routed routed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = reply_of(routed.app.dispatch(c.name));
    EXPECT_EQ(reply.ok, c.expected.ok);
    EXPECT_EQ(reply.value, c.expected.value);
  }
  EXPECT_EQ(routed.handled, std::vector<std::string>{"own_command"}) << "a plugin name leaked to the program";
}

TEST(CommandRouter, RefusesCallsNoGrantCoversBeforeAnyoneSeesThem) {
  struct Case {
    const char* what;
    const char* name;
    const char* window;
    bool own_page;
  };
  // Each call fails the check in one way: no grant for the command, a window label the pattern
  // does not match, or a page that is not the program's own, which also blocks own commands.
  const Case cases[] = {
      {"ungranted plugin command", "plugin:sample|other", "main", true},
      {"granted command from another window", "plugin:sample|take", "second", true},
      {"granted command from a foreign page", "plugin:sample|take", "main", false},
      {"program command from a foreign page", "own_command", "main", false},
  };
  Routed routed;
  // The second window exists, so the only thing wrong with that call is the grant.
  routed.app.add_window("second");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = reply_of(routed.app.dispatch(c.name, Json::object(), c.window, c.own_page));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Command " + std::string(c.name) + " not allowed by ACL");
  }
  // Refused calls never reach the program handler.
  EXPECT_TRUE(routed.handled.empty());
}

TEST(CommandRouter, WithoutAProgramHandlerOwnCommandsAreNotFound) {
  FakeApp app;
  // With no invoke handler, an own command passes the permission check but has nowhere to go.
  const Reply reply = reply_of(app.dispatch("ready"));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Command ready not found");
}

TEST(CommandRouter, InitialisesPluginsInOrderWithTheirSettingsAndStopsAtAFailure) {
  std::vector<std::string> initialized;
  AppConfig config;
  // Only "second" has settings; the others receive null, as the "first null" entry shows.
  config.plugins["second"] = Json{{"key", 1}};
  FakeApp app(config);
  app.plugin(std::make_unique<SamplePlugin>("first", &initialized));
  app.plugin(std::make_unique<SamplePlugin>("second", &initialized, fail("second refused")));
  app.plugin(std::make_unique<SamplePlugin>("third", &initialized));
  // Initialisation goes in registration order and stops at the first failure, returning its error
  // unchanged, so "third" never runs.
  auto status = app.initialize_plugins();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "second refused");
  EXPECT_EQ(initialized, (std::vector<std::string>{"first null", R"(second {"key":1})"}));
}

TEST(EventGroup, KeepsThePageSubscriptionsOfTheCallingWebView) {
  Routed routed;
  FakeApp& app = routed.app;
  // listen answers with the handler id it was given. Subscriptions are kept per calling window as
  // "<window> <event> <id>".
  EXPECT_EQ(reply_of(app.dispatch("plugin:event|listen", {{"event", "engine-state"}, {"handler", 3u}})).value, 3);
  EXPECT_EQ(reply_of(app.dispatch("plugin:event|listen", {{"event", "update-progress"}, {"handler", 4u}})).value, 4);
  EXPECT_EQ(app.page_subscriptions(), (std::vector<std::string>{"main engine-state 3", "main update-progress 4"}));

  // unlisten removes by eventId and answers null, leaving the other subscription in place.
  const Reply dropped = reply_of(app.dispatch("plugin:event|unlisten", {{"event", "engine-state"}, {"eventId", 3u}}));
  EXPECT_TRUE(dropped.ok);
  EXPECT_EQ(dropped.value, nullptr);
  EXPECT_EQ(app.page_subscriptions(), std::vector<std::string>{"main update-progress 4"});
}

TEST(EventGroup, EmitsToEveryWebViewAndTheProgramOrToOneWindow) {
  Routed routed;
  FakeApp& app = routed.app;
  std::vector<Json> heard;
  app.handle().listen("saved", [&](const Json& payload) { heard.push_back(payload); });

  // emit goes to every web view, recorded with an empty window, and to program listeners. emit_to
  // only records its target window and a null payload when none is given; the program listener
  // does not hear it.
  EXPECT_TRUE(reply_of(app.dispatch("plugin:event|emit", {{"event", "saved"}, {"payload", {{"n", 1}}}})).ok);
  EXPECT_TRUE(reply_of(app.dispatch("plugin:event|emit_to", {{"event", "saved"}, {"target", "other"}})).ok);

  const auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "saved");
  EXPECT_EQ(events[0].payload, (Json{{"n", 1}}));
  EXPECT_EQ(events[0].window, "");
  EXPECT_EQ(events[1].window, "other");
  EXPECT_EQ(events[1].payload, nullptr);
  EXPECT_EQ(heard, (std::vector<Json>{Json{{"n", 1}}})) << "emit_to reaches only the target window's pages";
}

TEST(EventGroup, RejectsBadArgumentsWithTheirReasonAndChangesNothing) {
  struct Case {
    const char* name;
    Json args;
    const char* text;
  };
  // Each error reads "invalid args `<key>` for command `<name>`: <reason>". The rows cover a
  // missing key, a wrong type, an empty event name or label, and a handler id that is absent,
  // negative or a string.
  const Case cases[] = {
      {"plugin:event|listen",
       {{"handler", 1u}},
       "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
       "event"},
      {"plugin:event|emit",
       {{"event", 5}},
       "invalid args `event` for command `plugin:event|emit`: invalid type: number, expected a string"},
      {"plugin:event|emit",
       {{"event", ""}},
       "invalid args `event` for command `plugin:event|emit`: the event name is empty"},
      {"plugin:event|listen",
       {{"event", "x"}},
       "invalid args `handler` for command `plugin:event|listen`: expected a non-negative whole number"},
      {"plugin:event|listen",
       {{"event", "x"}, {"handler", -1}},
       "invalid args `handler` for command `plugin:event|listen`: expected a non-negative whole number"},
      {"plugin:event|unlisten",
       {{"event", "x"}, {"eventId", "1"}},
       "invalid args `eventId` for command `plugin:event|unlisten`: expected a non-negative whole number"},
      {"plugin:event|emit_to",
       {{"event", "x"}},
       "invalid args `target` for command `plugin:event|emit_to`: command plugin:event|emit_to missing required key "
       "target"},
      {"plugin:event|emit_to",
       {{"event", "x"}, {"target", ""}},
       "invalid args `target` for command `plugin:event|emit_to`: the label is empty"},
  };
  Routed routed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Reply reply = reply_of(routed.app.dispatch(c.name, c.args));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.text);
  }
  // None of the rejected calls added a subscription or emitted an event.
  EXPECT_TRUE(routed.app.page_subscriptions().empty());
  EXPECT_TRUE(routed.app.events().empty());
}

TEST(OwnPages, OnlyTheOwnOriginCountsAsTheProgramsPage) {
  struct Case {
    const char* uri;
    bool own;
  };
  // Only the lower-case app scheme with the host exactly localhost counts, followed by the end or
  // by /, ? or #. A port, a longer host, another host or scheme, or an empty string fails.
  const Case cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost/index.html?x=1#top", true},
      {"app://localhost?x", true},
      {"app://localhost#x", true},
      {"app://localhost.example/index.html", false},
      {"app://localhost:8080/index.html", false},
      {"app://localhostx/", false},
      {"app://other/index.html", false},
      {"http://localhost/index.html", false},
      {"APP://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::is_own_page_url(c.uri), c.own) << c.uri;
}

TEST(OwnPages, WindowUrlsNamePagesOfTheOwnOriginUnlessAbsolute) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "app://localhost/index.html"},
      {"/sub/page.html", "app://localhost/sub/page.html"},
      {"", "app://localhost/"},
      {"https://example.org/x", "https://example.org/x"},
  };
  for (const auto& [url, address] : cases) EXPECT_EQ(detail::page_url(url), address) << url;
}

}  // namespace
}  // namespace fw
