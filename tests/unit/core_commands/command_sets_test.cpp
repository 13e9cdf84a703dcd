// The application and path command sets through their plugin entry, as the router calls them:
// replies from the compiled configuration, rejections as plain texts, and commands a set does
// not have left to the router.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>

#include "built_in_sets.hpp"
#include "bundle_type.hpp"
#include "framework/testing/fake_app.hpp"
#include "framework/version.hpp"
#include "window_values.hpp"

namespace {

using fw::Json;
using fw::testing::FakeApp;

// A fixed product name with a non-ASCII letter, a prerelease version and an identifier, which the
// app commands must echo back unchanged.
fw::AppConfig config() {
  fw::AppConfig config;
  config.product_name = "Prueba ñ";
  config.version = "2.3.4-beta.1";
  config.identifier = "org.example.prueba";
  return config;
}

// Records whether the set took the command and, only in that case, the reply the fake app
// received.
struct Answer {
  bool taken = false;
  std::optional<fw::testing::Reply> reply;
};

// Names the call "plugin:<set>|<command>" as the router would, offers it to the set, and waits
// only when handle_command returns true. A declined command leaves reply empty, since nothing
// would ever answer it.
Answer ask(FakeApp& app, fw::core::CommandSet& set, const std::string& command, Json args = Json::object()) {
  auto call = app.call("plugin:" + std::string(set.name()) + "|" + command, std::move(args));
  Answer answer;
  answer.taken = set.handle_command(command, *call.request);
  if (answer.taken) answer.reply = call.wait();
  return answer;
}

TEST(AppCommands, AnswerFromTheCompiledConfigurationAndTheFrameworkConstant) {
  FakeApp app(config());
  auto set = fw::core::app_command_set();
  struct Case {
    const char* command;
    Json value;
  };
  const Case cases[] = {
      {"version", "2.3.4-beta.1"},
      {"name", "Prueba ñ"},
      {"identifier", "org.example.prueba"},
      {"framework_version", std::string(fw::kFrameworkVersion)},
      {"supports_multiple_windows", true},
      // A test binary in a build folder was installed by nothing.
      {"bundle_type", nullptr},
  };
  // Checks taken and reply with ASSERT before the expectations below dereference reply.
  for (const auto& c : cases) {
    const Answer answer = ask(app, *set, c.command);
    ASSERT_TRUE(answer.taken && answer.reply) << c.command;
    EXPECT_TRUE(answer.reply->ok) << c.command << ": " << answer.reply->value.dump();
    EXPECT_EQ(answer.reply->value, c.value) << c.command;
  }
}

// Both listener commands are refused for the event name given, and the text quotes that name; the
// handler value 3 does not appear in the reply.
TEST(AppCommands, ApplicationListenersAreRefusedForEveryEventName) {
  FakeApp app(config());
  auto set = fw::core::app_command_set();
  for (const char* command : {"register_listener", "remove_listener"}) {
    const Answer answer = ask(app, *set, command, Json{{"event", "resumed"}, {"handler", 3}});
    ASSERT_TRUE(answer.reply) << command;
    EXPECT_FALSE(answer.reply->ok);
    // The rejection text starts with the full command name, "plugin:app|" followed by the command,
    // then the reason.
    EXPECT_EQ(answer.reply->value,
              "plugin:app|" + std::string(command) + ": the application has no event named `resumed` on this platform");
  }
}

TEST(PathCommands, ReplyWithTheRuleAppliedOrRefuseEmptyAndUnknownInput) {
  FakeApp app(config());
  // Gives the "resource" folder a known value for the resolve_directory cases.
  app.set_resource_dir("/opt/prueba");
  auto set = fw::core::path_command_set();
  struct Case {
    const char* command;
    Json args;
    bool ok;
    Json value;
  };
  // First comes each rule on one input. resolve_directory joins path under the folder and
  // normalizes it, so "icons/../a.png" gives "/opt/prueba/a.png". The rejections that follow count
  // list items from zero, so the second item is "item 1", and an argument name outside the
  // command's list, such as suffix, is refused by name.
  const Case cases[] = {
      {"normalize", Json{{"path", "/a//b/../c/"}}, true, "/a/c/"},
      {"join", Json{{"paths", {"a", "b", "../c"}}}, true, "a/c"},
      {"resolve", Json{{"paths", {"/x", "y/.."}}}, true, "/x"},
      {"dirname", Json{{"path", "/a/b/c.txt"}}, true, "/a/b"},
      {"extname", Json{{"path", "c.tar.gz"}}, true, ".gz"},
      {"basename", Json{{"path", "/a/c.txt"}, {"ext", ".txt"}}, true, "c"},
      {"is_absolute", Json{{"path", "a/b"}}, true, false},
      {"resolve_directory", Json{{"directory", "resource"}}, true, "/opt/prueba"},
      {"resolve_directory", Json{{"directory", "resource"}, {"path", "icons/../a.png"}}, true, "/opt/prueba/a.png"},
      {"normalize", Json{{"path", ""}}, false, "plugin:path|normalize: the argument `path` is empty"},
      {"is_absolute", Json{{"path", ""}}, false, "plugin:path|is_absolute: the argument `path` is empty"},
      {"join", Json{{"paths", Json::array()}}, false, "plugin:path|join: the argument `paths` holds no path"},
      {"resolve", Json{{"paths", {"a", ""}}}, false, "plugin:path|resolve: item 1 of `paths` is empty"},
      {"join", Json{{"paths", {"a", 1}}}, false,
       "plugin:path|join: the argument `paths` must be a list of texts, but its item 1 is a number"},
      {"dirname", Json{{"path", 5}}, false, "plugin:path|dirname: the argument `path` must be a text, not a number"},
      {"basename", Json{{"path", "a"}, {"suffix", "b"}}, false, "plugin:path|basename: there is no argument `suffix`"},
      {"resolve_directory", Json{{"directory", "Desktop"}}, false,
       "plugin:path|resolve_directory: there is no base folder named `Desktop`"},
      {"resolve_directory", Json{{"directory", "temp"}, {"path", ""}}, false,
       "plugin:path|resolve_directory: the argument `path` is empty"},
      {"resolve_directory", Json::object(), false,
       "plugin:path|resolve_directory: the argument `directory` is missing"},
  };
  for (const auto& c : cases) {
    const Answer answer = ask(app, *set, c.command, c.args);
    ASSERT_TRUE(answer.taken && answer.reply) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.reply->ok, c.ok) << c.command << " " << c.args.dump() << ": " << answer.reply->value.dump();
    EXPECT_EQ(answer.reply->value, c.value) << c.command << " " << c.args.dump();
  }
}

// handle_command declines any name the set lacks, with no folding of case and no trimming, and it
// declines an empty name too; a declined call gets no reply from the set.
TEST(PathCommands, ACommandTheSetDoesNotHaveIsLeftToTheRouter) {
  FakeApp app(config());
  auto set = fw::core::path_command_set();
  for (const char* command : {"exists", "Join", "join ", ""}) EXPECT_FALSE(ask(app, *set, command).taken) << command;
}

TEST(WindowCommands, AnswerForTheCallingWindowOrTheOneNamedAndRefuseWhatNoDesktopHas) {
  FakeApp app(config());
  // Calls without a label answer for the calling window. FakeApp::call is given no web view here,
  // and the cases below expect the answers of "main".
  auto main = app.add_window("main");
  auto other = app.add_window("otra");
  main->position = {100, 50};
  main->size = {1000, 700};
  main->title_text = "principal";
  other->size = {640, 480};
  other->maximized = true;
  other->theme_value = fw::Theme::Dark;
  // The left monitor spans x 0 to 1920 and y 0 to 1080. The right one spans x 1920 to 4480 and y 0
  // to 1440 at scale 2, with a work area starting 32 pixels down.
  main->monitors = {fw::testing::FakeWindow::monitor(0, 0, 1920, 1080, "izq"),
                    fw::testing::FakeWindow::monitor(1920, 0, 2560, 1440, "der")};
  main->monitors[1].scale_factor = 2.0;
  main->monitors[1].work_area = {{1920, 32}, {2560, 1408}};
  main->current = main->monitors[0];
  auto set = fw::core::window_command_set();
  // The JSON expected for the right-hand monitor; keys are camelCase (scaleFactor, workArea) and
  // the work area nests position and size.
  const Json right{
      {"name", "der"},
      {"position", {{"x", 1920}, {"y", 0}}},
      {"size", {{"width", 2560}, {"height", 1440}}},
      {"scaleFactor", 2.0},
      {"workArea", {{"position", {{"x", 1920}, {"y", 32}}}, {"size", {{"width", 2560}, {"height", 1408}}}}}};
  struct Case {
    const char* command;
    Json args;
    bool ok;
    Json value;
  };
  // monitor_from_point treats bounds as half-open. (1920, 1439.5) lies inside the right monitor.
  // (1919.5, 1080) has x inside the left one but y on its bottom edge, which is excluded, and x is
  // left of the right one, so the reply is null.
  const Case cases[] = {
      {"outer_position", Json::object(), true, Json{{"x", 100}, {"y", 50}}},
      {"outer_size", Json{{"label", "otra"}}, true, Json{{"width", 640}, {"height", 480}}},
      {"title", Json::object(), true, "principal"},
      {"is_maximized", Json{{"label", "otra"}}, true, true},
      {"is_maximized", Json::object(), true, false},
      {"theme", Json{{"label", "otra"}}, true, "dark"},
      {"get_all_windows", Json::object(), true, Json::array({"main", "otra"})},
      {"monitor_from_point", Json{{"x", 1920}, {"y", 1439.5}}, true, right},
      {"monitor_from_point", Json{{"x", 1919.5}, {"y", 1080}}, true, nullptr},
      {"current_monitor", Json::object(), true, Json(fw::core::to_json(main->monitors[0]))},
      {"outer_size", Json{{"label", "Main"}}, false, "plugin:window|outer_size: there is no window labelled `Main`"},
      {"outer_size", Json{{"label", 1}}, false,
       "plugin:window|outer_size: the argument `label` must be a text, not a number"},
      {"monitor_from_point", Json{{"x", 1}}, false, "plugin:window|monitor_from_point: the argument `y` is missing"},
      {"activity_name", Json::object(), false, "plugin:window|activity_name: activities exist on no desktop platform"},
      {"scene_identifier", Json::object(), false,
       "plugin:window|scene_identifier: scenes exist on no desktop platform"},
  };
  for (const auto& c : cases) {
    const Answer answer = ask(app, *set, c.command, c.args);
    ASSERT_TRUE(answer.taken && answer.reply) << c.command;
    EXPECT_EQ(answer.reply->ok, c.ok) << c.command << " " << c.args.dump() << ": " << answer.reply->value.dump();
    EXPECT_EQ(answer.reply->value, c.value) << c.command << " " << c.args.dump();
  }
}

TEST(WindowCommands, TheMaximiseToggleFlipsTheWindowAndPassesOnItsFailure) {
  FakeApp app(config());
  auto window = app.add_window("main");
  auto set = fw::core::window_command_set();
  // Each toggle replies ok and flips maximized: on after the first call, off after the second.
  EXPECT_TRUE(ask(app, *set, "internal_toggle_maximize").reply->ok);
  EXPECT_TRUE(window->maximized);
  EXPECT_TRUE(ask(app, *set, "internal_toggle_maximize").reply->ok);
  EXPECT_FALSE(window->maximized);

  // With maximizable false, the toggle still replies ok but the window stays unmaximised.
  window->maximizable = false;
  EXPECT_TRUE(ask(app, *set, "internal_toggle_maximize").reply->ok);
  EXPECT_FALSE(window->maximized) << "a window that may not be maximised was maximised";

  window->maximizable = true;
  // fail_with makes the fake window's maximize fail. The reply is then not ok and carries the
  // window's text as is, with no command-name prefix.
  window->fail_with("maximize", "the window is closed");
  const Answer failed = ask(app, *set, "internal_toggle_maximize");
  EXPECT_FALSE(failed.reply->ok);
  EXPECT_EQ(failed.reply->value, "the window is closed");
}

// One window gives one web view with the window's label. The web view takes the window's size,
// sits at the origin, and refuses the developer-tools toggle until devtools_available is set.
TEST(WebviewCommands, ListTheWebViewsAndTheirPlaceAndRefuseDevToolsWhereThereAreNone) {
  FakeApp app(config());
  auto window = app.add_window("main");
  window->size = {1000, 670};
  auto set = fw::core::webview_command_set();
  EXPECT_EQ(ask(app, *set, "get_all_webviews").reply->value,
            Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(ask(app, *set, "webview_size").reply->value, (Json{{"width", 1000}, {"height", 670}}));
  EXPECT_EQ(ask(app, *set, "webview_position").reply->value, (Json{{"x", 0}, {"y", 0}}));
  const Answer off = ask(app, *set, "internal_toggle_devtools");
  EXPECT_FALSE(off.reply->ok);
  EXPECT_EQ(off.reply->value, "plugin:webview|internal_toggle_devtools: developer tools are off in this build");
  window->devtools_available = true;
  EXPECT_TRUE(ask(app, *set, "internal_toggle_devtools").reply->ok);
  EXPECT_TRUE(window->devtools_open);
  // An unknown web view label is refused by name, in the same shape as the window set's text.
  EXPECT_EQ(ask(app, *set, "webview_size", Json{{"label", "x"}}).reply->value,
            "plugin:webview|webview_size: there is no web view labelled `x`");
}

// Each test gets a temporary folder holding an info folder with two .list file lists, an md5sums
// file naming a path that no list holds, and a file ending in .AppImage.
class BundleType : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name once the
    // assertion passes.
    char pattern[] = "/tmp/bundle-type-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "info");
    std::ofstream(dir_ / "info" / "other.list") << "/.\n/usr\n/usr/bin/other\n";
    std::ofstream(dir_ / "info" / "prueba.list") << "/.\n/usr\n/usr/bin/prueba\n";
    std::ofstream(dir_ / "info" / "prueba.md5sums") << "abc  usr/bin/stray\n";
    std::ofstream(dir_ / "Prueba.AppImage") << "image";
  }
  // Removes the folder with everything in it, so each test starts from a fresh one.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(BundleType, NamesThePackagingThatPutTheProgramInPlace) {
  struct Case {
    const char* what;
    fw::core::InstallFacts facts;
    std::optional<std::string> type;
  };
  // Each InstallFacts holds the program's path, an optional image file and the info folder. "deb"
  // needs the path as a whole line of a .list file: a prefix, a path named only in md5sums, or a
  // missing folder all give none. "appimage" needs the image file to exist.
  const Case cases[] = {
      {"listed by a package", {"/usr/bin/prueba", std::nullopt, dir_ / "info"}, "deb"},
      {"named only in a file that is no file list", {"/usr/bin/stray", std::nullopt, dir_ / "info"}, std::nullopt},
      {"a prefix of a listed file", {"/usr/bin/prue", std::nullopt, dir_ / "info"}, std::nullopt},
      {"from a build folder", {"/home/ana/build/prueba", std::nullopt, dir_ / "info"}, std::nullopt},
      {"inside an image",
       {"/tmp/.mount_x/usr/bin/prueba", (dir_ / "Prueba.AppImage").string(), dir_ / "info"},
       "appimage"},
      {"an image that is gone",
       {"/home/ana/build/prueba", (dir_ / "gone.AppImage").string(), dir_ / "info"},
       std::nullopt},
      {"no package database", {"/usr/bin/prueba", std::nullopt, dir_ / "missing"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::core::bundle_type(c.facts), c.type) << c.what;
}

}  // namespace
