// The framework's built-in command sets as the shell's page meets them through the real bridge:
// every granted command of the reference table answers, every command outside the grants stays
// refused and changes nothing, the window queries agree with the X server, and events reach
// the windows they are sent to.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "context/main_window_grants.hpp"
#include "context/permission_manifests.hpp"
#include "harness/desktop_test.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

// The title wait_for_window looks for to find the shell's window, and the exact answer the title
// query must give.
constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

// The reference table at the path the build passes in: its "commands" array holds rows with a
// command key, the arguments of its call and, optionally, the refusal value that command must
// answer with.
Json read_table() {
  std::ifstream in(QUILVA_CORE_COMMAND_TABLE);
  return Json::parse(in);
}

// Every command key of every manifest the program hands over, and the keys it grants.
struct Keys {
  std::set<std::string> all;
  std::set<std::string> granted;
};

// Keys take the form "plugin:<set>|<command>". A manifest named "core:window" gives the set
// "window", and any other name stays whole, so command "outer_size" there becomes
// "plugin:window|outer_size". Granted keys are the keys of the main window's allowed map. When
// main_window_grants gives nothing, granted stays empty, which the tests catch with their
// non-empty asserts.
Keys program_keys() {
  Keys keys;
  const auto manifests = quilva::permission_manifests();
  for (const auto& [name, manifest] : manifests) {
    // substr(5) drops exactly the five characters of "core:".
    const std::string set = name.starts_with("core:") ? name.substr(5) : name;
    for (const auto& [id, permission] : manifest.permissions)
      for (const auto& command : permission.commands_allow) keys.all.insert("plugin:" + set + "|" + command);
  }
  auto grants = quilva::main_window_grants(manifests);
  if (grants)
    for (const auto& [key, list] : grants->allowed) keys.granted.insert(key);
  return keys;
}

// Signed position and unsigned size, as the X server's window info gives them; the defaulted ==
// compares all four fields.
struct Rect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The WxH+X+Y notation of the X tools, so {100, 60, 1100, 760} prints as "1100x760+100+60".
std::string describe(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

class CoreSets : public e2e::DesktopTest {
 protected:
  // Starts the shell, waits for its page and shows the window with `ready`.
  unsigned long start_shown() {
    // A missing "loaded" report is recorded but not fatal, so the window lookup below still
    // reports its own failure. Without a window the method returns 0.
    launch(CORE_SETS_SHELL_PATH);
    auto loaded = reports().wait_for_type("loaded", 60s);
    if (!loaded) ADD_FAILURE() << "the page did not load";
    auto window = wait_for_window(kShellTitle);
    if (!window) {
      ADD_FAILURE() << "no window";
      return 0;
    }
    // The page's "ready" command shows the window, which counts as shown only once the X server
    // reports it viewable.
    EXPECT_EQ(call("ready")["ok"], true);
    EXPECT_TRUE(e2e::wait_until([&] { return x().info(window->id)->viewable; }, 10s))
        << "ready did not show the window";
    return window->id;
  }

  Rect x_rect(unsigned long window) {
    auto info = x().info(window);
    if (!info) return {};
    return {info->x, info->y, info->width, info->height};
  }

  // Outer and inner geometry as the page's queries give them. The window has no frame, so
  // both are the X window's own.
  std::pair<Rect, Rect> queried_rects() {
    // Each query is sent on its own. A missing field gives -1 for a position and 0 for a size, so
    // a malformed answer cannot equal any rectangle the tests expect.
    const Json outer_position = ok("plugin:window|outer_position");
    const Json outer_size = ok("plugin:window|outer_size");
    const Json inner_position = ok("plugin:window|inner_position");
    const Json inner_size = ok("plugin:window|inner_size");
    auto rect = [](const Json& position, const Json& size) {
      return Rect{position.value("x", -1), position.value("y", -1), size.value("width", 0u), size.value("height", 0u)};
    };
    return {rect(outer_position, outer_size), rect(inner_position, inner_size)};
  }

  // Waits until the X server shows `expected` and the queries agree with it.
  void expect_agreement(unsigned long window, const Rect& expected, const char* after) {
    // Each round reads the X server and both queries afresh until all three equal `expected` or 10
    // s pass; `queried` keeps the last round for the failure message. The web view's size is then
    // checked once against the same width and height.
    std::pair<Rect, Rect> queried;
    const bool agreed = e2e::wait_until(
        [&] {
          queried = queried_rects();
          return x_rect(window) == expected && queried.first == expected && queried.second == expected;
        },
        10s);
    EXPECT_TRUE(agreed) << after << ": X server " << describe(x_rect(window)) << ", outer " << describe(queried.first)
                        << ", inner " << describe(queried.second) << ", expected " << describe(expected);
    const Json webview_size = ok("plugin:webview|webview_size");
    EXPECT_EQ(webview_size, (Json{{"width", expected.width}, {"height", expected.height}})) << after;
  }

  // Runs one of the X utilities (xdotool, xprop) on the test's display.
  void x_tool(const std::string& name, const std::vector<std::string>& arguments) {
    // The tool changes the window through the X server, not through the page, so the queries must
    // follow what the server reports. A nonzero exit, or none within 10 s, fails the test with the
    // tool's stderr.
    std::vector<std::string> argv{"/usr/bin/" + name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto tool = e2e::Process::start(argv, app_environment(), artifacts(), name);
    EXPECT_EQ(tool.wait(10s), 0) << tool.stderr_text();
  }

  std::string run_xrandr() {
    // Its output is parsed line by line in MonitorsAgreeWithRandR.
    auto tool = e2e::Process::start({"/usr/bin/xrandr", "--listmonitors"}, app_environment(), artifacts(), "xrandr");
    EXPECT_EQ(tool.wait(10s), 0) << tool.stderr_text();
    return tool.stdout_text();
  }
};

// Rows are called in table order because later rows name objects that earlier rows created. A
// row's key must be granted, and a granted key must have a row.
TEST_F(CoreSets, EveryGrantedCommandInTheReferenceTableAnswersThroughTheBridge) {
  const Json table = read_table();
  const Keys keys = program_keys();
  ASSERT_FALSE(keys.granted.empty());
  start_shown();

  // In table order: the calls that name an object use the numbers earlier rows made.
  std::set<std::string> rows;
  for (const Json& row : table.at("commands")) {
    const std::string key = row.at("command");
    rows.insert(key);
    EXPECT_TRUE(keys.granted.contains(key)) << key << " is in the table but not granted to the main window";
    const Json result = call(key, row.at("call"));
    // A result without "ok" stops the test, since every check below reads its fields.
    ASSERT_TRUE(result.contains("ok")) << key;
    // Non-string values are compared in their dumped form. The two texts below are the bridge's
    // answers for an unknown command and for one outside the grants, so neither may appear for a
    // row.
    const std::string text = result["value"].is_string() ? result["value"].get<std::string>() : result.dump();
    EXPECT_NE(text, "Command " + key + " not found") << key;
    EXPECT_NE(text, "Command " + key + " not allowed by ACL") << key;
    // A row with "refused" must reach its command and get exactly that value back. Without it, a
    // failure passes only for the devtools toggle in a build without developer tools, and only as
    // a string.
    if (row.contains("refused")) {
      EXPECT_EQ(result["ok"], false) << key << " answered though its row expects a refusal: " << result.dump();
      EXPECT_EQ(result["value"], row["refused"]) << key;
    } else if (result["ok"] != true) {
      EXPECT_EQ(result["isString"], true) << key << ": " << result.dump();
      EXPECT_TRUE(key == "plugin:webview|internal_toggle_devtools" && !DEVTOOLS_ON)
          << key << " was refused though its row expects an answer: " << text;
    }
  }
  // Every granted command has its row, so the walk above called each of them.
  for (const std::string& key : keys.granted) EXPECT_TRUE(rows.contains(key)) << key << " is granted but has no row";
  // rows holds each distinct key once, so with containment checked both ways, equal sizes mean the
  // table and the grants name the same commands.
  EXPECT_EQ(rows.size(), keys.granted.size());
  // The tray icon the walk made left the desktop with its removal.
  EXPECT_EQ(call("plugin:tray|get_by_id", Json{{"id", "table-tray"}})["value"], nullptr);
}

// The refused keys are the manifest commands left out of the grants, plus near misses. Afterwards
// the window's geometry, visibility, maximise state and minimise state must be as before.
TEST_F(CoreSets, CommandsOutsideTheGrantsAreRefusedAndChangeNothing) {
  const Keys keys = program_keys();
  const unsigned long window = start_shown();
  const Rect before = x_rect(window);

  std::vector<std::string> refused;
  for (const std::string& key : keys.all)
    if (!keys.granted.contains(key)) refused.push_back(key);
  ASSERT_FALSE(refused.empty());
  // Near misses of granted keys are other commands, with no grant of their own.
  for (const char* near : {"plugin:window|Outer_size", "plugin:window|outer_size ", "plugin:windows|outer_size",
                           "plugin:window|outer-size", "plugin:path|join|", "plugin:app", "plugin:|version",
                           "plugin:resources|close_all", "plugin:event|emit_all"})
    refused.push_back(near);

  // One argument set for every call, carrying a label, size, position and flag, so a command that
  // did run would have what it needs to change the window.
  const Json args = Json{{"label", "main"}, {"width", 300}, {"height", 200}, {"x", 5}, {"y", 5}, {"value", true}};
  for (const std::string& key : refused) {
    const Json result = call(key, args);
    EXPECT_EQ(result["ok"], false) << key;
    // The exact ACL text is required, so a command that was found but failed on its arguments does
    // not pass as refused.
    EXPECT_EQ(result["value"], "Command " + key + " not allowed by ACL") << key;
  }
  EXPECT_EQ(x_rect(window), before) << "a refused command changed the window";
  EXPECT_TRUE(x().info(window)->viewable) << "a refused command hid the window";
  EXPECT_EQ(ok("plugin:window|is_maximized"), false);
  EXPECT_EQ(ok("plugin:window|is_minimized"), false);
}

TEST_F(CoreSets, WindowQueriesAgreeWithTheXServerThroughMovesResizesMaximisingAndMinimising) {
  const unsigned long window = start_shown();
  // The shown window starts at 280,110 with size 1360x860, and the page's window and web view
  // queries agree with that state.
  expect_agreement(window, {280, 110, 1360, 860}, "shown");
  EXPECT_EQ(ok("plugin:window|title"), kShellTitle);
  EXPECT_EQ(ok("plugin:window|is_visible"), true);
  EXPECT_EQ(ok("plugin:window|is_decorated"), false);
  EXPECT_EQ(ok("plugin:window|scale_factor"), 1.0);
  EXPECT_EQ(ok("plugin:window|get_all_windows"), Json::array({"main"}));
  EXPECT_EQ(ok("plugin:webview|get_all_webviews"), Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(ok("plugin:webview|webview_position"), (Json{{"x", 0}, {"y", 0}}));

  const std::string id = std::to_string(window);
  x_tool("xdotool", {"windowmove", id, "100", "60"});
  expect_agreement(window, {100, 60, 1360, 860}, "after a move");
  x_tool("xdotool", {"windowsize", id, "1100", "760"});
  expect_agreement(window, {100, 60, 1100, 760}, "after a resize");

  EXPECT_EQ(call("plugin:window|internal_toggle_maximize")["ok"], true);
  // The query must read true as soon as the toggle returns, before the X server settles at the
  // full 1920x1080. The wait below checks that it stays true.
  EXPECT_EQ(ok("plugin:window|is_maximized"), true) << "the toggle is not seen at once";
  expect_agreement(window, {0, 0, 1920, 1080}, "after maximising");
  EXPECT_TRUE(e2e::wait_until([&] { return ok("plugin:window|is_maximized") == true; }, 5s));

  EXPECT_EQ(call("plugin:window|internal_toggle_maximize")["ok"], true);
  EXPECT_EQ(ok("plugin:window|is_maximized"), false);
  // Restoring must bring back the geometry from before maximising, not the first one.
  expect_agreement(window, {100, 60, 1100, 760}, "after restoring");

  EXPECT_EQ(ok("plugin:window|is_minimized"), false);
  EXPECT_EQ(call("minimize")["ok"], true);
  // The query reads true at once. After the X server unmaps the window it must still read true, so
  // it reflects the window system's state as well as the request.
  EXPECT_EQ(ok("plugin:window|is_minimized"), true) << "the minimise is not seen at once";
  EXPECT_TRUE(e2e::wait_until([&] { return !x().info(window)->viewable; }, 10s))
      << "the X server still shows the window";
  EXPECT_EQ(ok("plugin:window|is_minimized"), true) << "the window system's answer was read wrong";
}

// The outer size is the inner size plus the left and right, and top and bottom, extents:
// "8,12,30,4" gives 1360+8+12=1380 by 860+30+4=894. The inner size stays 1360x860 throughout.
TEST_F(CoreSets, OuterSizeFollowsTheFrameExtentsTheWindowManagerSets) {
  const unsigned long window = start_shown();
  expect_agreement(window, {280, 110, 1360, 860}, "shown");
  const std::string id = std::to_string(window);
  // A window manager that frames the window anew sets new extents (left, right, top, bottom)
  // on it and leaves the window itself as it was.
  struct Case {
    const char* extents;
    unsigned width, height;
  };
  for (const Case& c : {Case{"8,12,30,4", 1380, 894}, Case{"0,0,0,0", 1360, 860}, Case{"1,0,0,2", 1361, 862}}) {
    // "32c" writes the four values as 32-bit cardinals, the form in which a window manager sets
    // this property.
    x_tool("xprop", {"-id", id, "-f", "_NET_FRAME_EXTENTS", "32c", "-set", "_NET_FRAME_EXTENTS", c.extents});
    const Json expected{{"width", c.width}, {"height", c.height}};
    Json outer;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
          outer = ok("plugin:window|outer_size");
          return outer == expected;
        },
        10s))
        << "extents " << c.extents << ": outer size " << outer.dump() << ", expected " << expected.dump();
    EXPECT_EQ(ok("plugin:window|inner_size"), (Json{{"width", 1360}, {"height", 860}})) << c.extents;
  }
}

TEST_F(CoreSets, MonitorsAgreeWithRandR) {
  start_shown();
  // "Monitors: 1" then " 0: +*screen 1920/508x1080/286+0+0  screen".
  std::istringstream lines(run_xrandr());
  std::vector<Rect> listed;
  std::optional<Rect> primary;
  std::string line;
  // The first line is the count header and is skipped. In each monitor line the third token is the
  // geometry: "%*d" skips the millimetre figures, and lines without all four numbers are passed
  // over.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream tokens(line);
    std::string index, name, geometry;
    tokens >> index >> name >> geometry;
    int width = 0, height = 0, left = 0, top = 0;
    if (std::sscanf(geometry.c_str(), "%d/%*dx%d/%*d+%d+%d", &width, &height, &left, &top) != 4) continue;
    const Rect rect{left, top, static_cast<unsigned>(width), static_cast<unsigned>(height)};
    listed.push_back(rect);
    // A '*' in the name token marks the primary monitor. When no line has one, the primary check
    // below is skipped.
    if (name.find('*') != std::string::npos) primary = rect;
  }
  ASSERT_FALSE(listed.empty()) << "xrandr listed no monitor";

  auto rect_of = [](const Json& monitor) {
    return Rect{monitor["position"].value("x", -1), monitor["position"].value("y", -1),
                monitor["size"].value("width", 0u), monitor["size"].value("height", 0u)};
  };
  const Json monitors = ok("plugin:window|available_monitors");
  // Monitors are matched to xrandr's lines index by index. Each work area must start inside its
  // monitor and be no larger than it, and not empty.
  ASSERT_EQ(monitors.size(), listed.size()) << monitors.dump();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(rect_of(monitors[i]), listed[i]) << monitors[i].dump();
    EXPECT_EQ(monitors[i]["scaleFactor"], 1.0);
    const Rect work = rect_of(monitors[i]["workArea"]);
    EXPECT_TRUE(work.x >= listed[i].x && work.y >= listed[i].y && work.width > 0 && work.height > 0 &&
                work.width <= listed[i].width && work.height <= listed[i].height)
        << "the work area lies outside its monitor: " << monitors[i].dump();
  }
  const Json primary_monitor = ok("plugin:window|primary_monitor");
  if (primary) {
    EXPECT_EQ(rect_of(primary_monitor), *primary) << primary_monitor.dump();
  }
  // The window at 280,110 and the point 10,10 both fall on the first listed monitor. A point left
  // of the screen, or far to its right, gives null, and the fractional x is accepted.
  EXPECT_EQ(ok("plugin:window|current_monitor"), monitors[0]);
  EXPECT_EQ(ok("plugin:window|monitor_from_point", Json{{"x", 10}, {"y", 10}}), monitors[0]);
  EXPECT_EQ(ok("plugin:window|monitor_from_point", Json{{"x", -5}, {"y", 10}}), nullptr);
  EXPECT_EQ(ok("plugin:window|monitor_from_point", Json{{"x", 100000.5}, {"y", 3}}), nullptr);
}

TEST_F(CoreSets, EmitReachesEveryWindowAndEmitToOnlyTheWindowItNames) {
  start_shown();
  // The page listens only for "sets-ping". Each payload's n identifies its case in the reports.
  reports().send(Json{{"kind", "listen"}, {"event", "sets-ping"}});
  auto listening = reports().wait_for_type("listening", 15s);
  ASSERT_TRUE(listening && (*listening)["ok"] == true);

  struct Case {
    const char* command;
    Json args;
    bool delivered;
  };
  // emit_to delivers only to an exactly named target: "Main" and an unknown label both answer ok
  // yet deliver nothing. An event with another name is not delivered either.
  const Case cases[] = {
      {"plugin:event|emit", Json{{"event", "sets-ping"}, {"payload", {{"n", 1}}}}, true},
      {"plugin:event|emit_to", Json{{"target", "nobody"}, {"event", "sets-ping"}, {"payload", {{"n", 2}}}}, false},
      {"plugin:event|emit_to", Json{{"target", "Main"}, {"event", "sets-ping"}, {"payload", {{"n", 3}}}}, false},
      {"plugin:event|emit_to", Json{{"target", "main"}, {"event", "sets-ping"}, {"payload", {{"n", 4}}}}, true},
      {"plugin:event|emit", Json{{"event", "sets-other"}, {"payload", {{"n", 5}}}}, false},
      {"plugin:event|emit", Json{{"event", "sets-ping"}, {"payload", {{"n", 6}}}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args)["ok"], true) << c.args.dump();
  // Deliveries keep their order, so once the last one is in, every earlier one has come or never will.
  ASSERT_TRUE(reports().wait_for(
      [](const Json& r) { return r.value("type", "") == "event" && r["payload"].value("n", 0) == 6; }, 15s));
  // A report without n counts as 0, which no case uses.
  std::set<int> seen;
  for (const Json& report : reports().reports())
    if (report.value("type", "") == "event") seen.insert(report["payload"].value("n", 0));
  for (const auto& c : cases) {
    const int n = c.args["payload"]["n"];
    EXPECT_EQ(seen.contains(n), c.delivered) << c.command << " " << c.args.dump();
  }
}

TEST_F(CoreSets, DeveloperToolsOpenOnlyInBuildsThatHaveThem) {
  start_shown();
  const Json result = call("plugin:webview|internal_toggle_devtools");
  // With developer tools on, two toggles open and then close them. Without them, the refusal names
  // the command. In both builds, a label with no web view gets its own refusal.
  if (DEVTOOLS_ON) {
    EXPECT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools")["ok"], true) << "closing them again failed";
  } else {
    EXPECT_EQ(result["value"], "plugin:webview|internal_toggle_devtools: developer tools are off in this build");
  }
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools", Json{{"label", "otra"}})["value"],
            "plugin:webview|internal_toggle_devtools: there is no web view labelled `otra`");
}

}  // namespace
