// The image, menu and resource sets through the real bridge, from a real WebKit page, on a
// real X server with a window manager: an image's round trip, a window menu bar clicked with
// the pointer and reached by its accelerator, a popup chosen, and the resource table across
// closes and page reloads. The host is host/fw_host.cpp; its page is pages/ui.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness/desktop_test.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kHostTitle = "fw host — prueba";
constexpr std::uint32_t kPageColour = 0x203040;  // the page's background

class UiSets : public e2e::DesktopTest {
 protected:
  void start() {
    launch(FW_HOST_PATH, {{"FW_HOST_PAGE_DIR", UI_PAGE_DIR}});
    wait_loaded(1);
  }

  void wait_loaded(std::size_t nth) {
    if (!reports().wait_for_nth("loaded", nth, 30s)) ADD_FAILURE() << "the page did not load (" << nth << ")";
  }

  void listen(const std::string& event) {
    reports().send(Json{{"kind", "listen"}, {"event", event}});
    auto listening = reports().wait_for_type("listening", 15s);
    ASSERT_TRUE(listening && (*listening)["ok"] == true) << (listening ? listening->dump() : "no answer");
  }

  // The payloads of the page's events named `event`, in the order the page received them.
  std::vector<Json> payloads(const std::string& event) {
    std::vector<Json> found;
    for (const auto& report : reports().reports())
      if (report.value("type", "") == "event" && report.value("event", "") == event) found.push_back(report);
    std::sort(found.begin(), found.end(), [](const Json& a, const Json& b) { return a["n"] < b["n"]; });
    for (auto& report : found) report = report["payload"];
    return found;
  }

  bool wait_for_payloads(const std::string& event, std::size_t count) {
    return e2e::wait_until([&] { return payloads(event).size() >= count; }, 15s);
  }

  e2e::WindowInfo shown_window() {
    EXPECT_EQ(ok("show"), Json());
    std::optional<e2e::WindowInfo> shown;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
          shown = wait_for_window(kHostTitle, 1s);
          return shown && shown->viewable;
        },
        20s));
    return shown.value_or(e2e::WindowInfo{});
  }

  void click(int at_x, int at_y) {
    x().move_pointer(at_x, at_y);
    std::this_thread::sleep_for(150ms);
    x().press_button(1);
    std::this_thread::sleep_for(50ms);
    x().release_button(1);
  }

  // Real key presses through xdotool, to the focused window.
  void press_keys(const std::string& keys) {
    const e2e::Environment env = app_environment();
    auto process =
        e2e::Process::start({"/usr/bin/xdotool", "key", "--clearmodifiers", keys}, env, artifacts(), "xdotool");
    EXPECT_EQ(process.wait(10s), 0) << process.stderr_text();
  }
};

std::vector<int> file_bytes(const std::string& name) {
  std::ifstream in(std::string(FIXTURES_DIR) + "/images/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::vector<int> out;
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
    out.push_back(static_cast<unsigned char>(*it));
  return out;
}

TEST_F(UiSets, AnImageMadeFromAPngHoldsWhatTheFileHolds) {
  start();
  const Json rid = ok("plugin:image|from_bytes", Json{{"bytes", file_bytes("rgba-3x2.png")}});
  ASSERT_TRUE(rid.is_number_unsigned()) << rid;
  EXPECT_EQ(ok("plugin:image|size", Json{{"rid", rid}}), (Json{{"width", 3}, {"height", 2}}));
  EXPECT_EQ(ok("plugin:image|rgba", Json{{"rid", rid}}),
            Json({255, 0, 0, 255, 0, 255, 0, 200, 0, 0, 255, 128, 255, 255, 0, 64, 0, 255, 255, 1, 255, 255, 255, 0}));

  const Json from_file =
      ok("plugin:image|from_path", Json{{"path", std::string(FIXTURES_DIR) + "/images/rgb-3x2.bmp"}});
  EXPECT_EQ(ok("plugin:image|size", Json{{"rid", from_file}}), (Json{{"width", 3}, {"height", 2}}));

  const Json truncated = call("plugin:image|from_bytes", Json{{"bytes", file_bytes("truncated.png")}});
  EXPECT_EQ(truncated["ok"], false);
  EXPECT_EQ(truncated["isString"], true);
  EXPECT_TRUE(truncated["value"].get<std::string>().starts_with("cannot decode the image: ")) << truncated;
  const Json huge = call("plugin:image|from_bytes", Json{{"bytes", file_bytes("huge-header.png")}});
  EXPECT_EQ(
      huge["value"],
      "cannot decode the image: the image is too large (60000 × 60000); at most 16777216 pixels and 16384 a side");
}

TEST_F(UiSets, AFileThatIsNoImageFileIsRefusedWithoutHoldingUpTheCallsBehindIt) {
  start();
  test_support::TemporaryFolder folder("image-files");
  // A gibibyte that costs no disk, and a pipe nobody writes to: read before they were looked
  // at, the first took a second of the main thread and the second would never end.
  const std::string sparse = (folder / "sparse.png").string();
  std::ofstream(sparse).flush();
  std::filesystem::resize_file(sparse, 1ULL << 30);
  const std::string pipe = (folder / "pipe.png").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const int too_large =
      reports().send(Json{{"kind", "invoke"}, {"name", "plugin:image|from_path"}, {"args", {{"path", sparse}}}});
  const int not_a_file =
      reports().send(Json{{"kind", "invoke"}, {"name", "plugin:image|from_path"}, {"args", {{"path", pipe}}}});
  EXPECT_TRUE(ok("plugin:image|new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}).is_number_unsigned());
  const auto result = [&](int id) {
    return reports().wait_for(
        [id](const Json& report) { return report.value("type", "") == "result" && report.value("id", 0) == id; }, 15s);
  };
  const auto refused = result(too_large);
  ASSERT_TRUE(refused) << "no answer for the large file";
  EXPECT_EQ((*refused)["ok"], false);
  EXPECT_EQ((*refused)["value"], "the image file " + sparse + " is too large");
  const auto refused_pipe = result(not_a_file);
  ASSERT_TRUE(refused_pipe) << "no answer for the pipe";
  EXPECT_EQ((*refused_pipe)["ok"], false);
  EXPECT_EQ((*refused_pipe)["value"], "cannot read the image file " + pipe + ": not a regular file");
}

TEST_F(UiSets, ResourceNumbersAreNotReusedAndClosedOnesAreRefused) {
  start();
  const Json rgba = Json::array({1, 2, 3, 4});
  std::vector<Json> rids;
  for (int i = 0; i < 4; ++i) rids.push_back(ok("plugin:image|new", Json{{"rgba", rgba}, {"width", 1}, {"height", 1}}));
  const Json menu = ok("plugin:menu|new", Json{{"items", Json::array({Json{{"kind", "normal"}, {"text", "x"}}})}});
  rids.push_back(menu["rid"]);
  EXPECT_EQ(ok("resource_count"), 6) << "the menu and its item are two resources";

  EXPECT_EQ(ok("plugin:resources|close", Json{{"rid", rids[1]}}), Json());
  EXPECT_EQ(ok("plugin:resources|close", Json{{"rid", menu["rid"]}}), Json());
  const Json again = call("plugin:resources|close", Json{{"rid", rids[1]}});
  EXPECT_EQ(again["ok"], false);
  EXPECT_EQ(again["value"], "resource " + rids[1].dump() + " does not exist or was closed");
  EXPECT_EQ(call("plugin:image|size", Json{{"rid", rids[1]}})["value"],
            "resource " + rids[1].dump() + " does not exist or was closed");
  EXPECT_EQ(call("plugin:menu|items", Json{{"rid", rids[0]}})["value"],
            "resource " + rids[0].dump() + " is a image, not a menu or menu item");

  const Json later = ok("plugin:image|new", Json{{"rgba", rgba}, {"width", 1}, {"height", 1}});
  for (const Json& earlier : rids) EXPECT_NE(later, earlier) << "a closed number was given again";
  EXPECT_EQ(ok("resource_count"), 5);
}

TEST_F(UiSets, NothingAPageMadeOutlivesItAcrossAHundredReloads) {
  start();
  auto make_some = [&] {
    ok("plugin:image|new", Json{{"rgba", Json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}});
    ok("plugin:menu|new", Json{{"items", Json::array({Json{{"kind", "check"}, {"text", "x"}}})}});
  };
  make_some();
  const Json before = ok("resource_count");
  EXPECT_EQ(before, 3);
  for (std::size_t reload = 1; reload <= 100; ++reload) {
    reports().send(Json{{"kind", "reload"}});
    wait_loaded(reload + 1);
    if (HasFailure()) return;
    make_some();
  }
  EXPECT_EQ(ok("resource_count"), before) << "resources of replaced pages stayed in the table";
}

TEST_F(UiSets, AWindowMenuBarIsDrawnAndItsItemReachesThePageByClickAndByAccelerator) {
  start();
  listen("menu-event");
  const Json menu =
      ok("plugin:menu|new",
         Json{{"items", Json::array({Json{{"kind", "submenu"},
                                          {"text", "Archivo"},
                                          {"items", Json::array({Json{{"kind", "normal"},
                                                                      {"id", "saludar"},
                                                                      {"text", "Saludar"},
                                                                      {"accelerator", "<Control>h"}}})}}})}});
  EXPECT_EQ(ok("plugin:menu|set_as_window_menu", Json{{"rid", menu["rid"]}}), Json());
  const e2e::WindowInfo window = shown_window();
  ASSERT_GT(window.width, 100u);

  // The bar: from the window's top down to where the page's colour begins. While the page is
  // laid out again below the new bar, that row moves; only a height seen twice in a row is the
  // bar's (a click halfway down a passing height can land on the page).
  int bar = 0, seen_before = -1;
  ASSERT_TRUE(e2e::wait_until(
      [&] {
        const int column = window.x + static_cast<int>(window.width) - 10;
        for (bar = 0; bar < 80; ++bar)
          if (x().pixel(column, window.y + bar) == kPageColour) break;
        const bool settled = bar == seen_before;
        seen_before = bar;
        if (!settled) std::this_thread::sleep_for(250ms);
        return settled && bar >= 10 && bar < 80;
      },
      10s))
      << "no menu bar above the page (page colour from row " << bar << ")";
  EXPECT_EQ(x().pixel(window.x + static_cast<int>(window.width) / 2, window.y + static_cast<int>(window.height) / 2),
            kPageColour);

  // "Saludar" is the submenu's first item; click it only once the submenu is drawn, which on a busy
  // machine can take well over the time a person would wait.
  const int item_x = window.x + 40, item_y = window.y + bar + 16;
  click(window.x + 25, window.y + bar / 2);  // opens "Archivo"
  ASSERT_TRUE(e2e::wait_until([&] { return x().pixel(item_x, item_y) != kPageColour; }, 10s))
      << "the submenu did not open";
  // A menu takes a release within half a second of its opening as the end of the opening press.
  std::this_thread::sleep_for(600ms);
  click(item_x, item_y);
  ASSERT_TRUE(wait_for_payloads("menu-event", 1)) << "the click did not reach the page";
  EXPECT_EQ(payloads("menu-event")[0], (Json{{"id", "saludar"}}));

  press_keys("ctrl+h");
  ASSERT_TRUE(wait_for_payloads("menu-event", 2)) << "the accelerator did not reach the page";
  EXPECT_EQ(payloads("menu-event")[1], (Json{{"id", "saludar"}}));

  // A disabled item answers neither.
  const Json item = ok("plugin:menu|get", Json{{"rid", menu["rid"]}, {"id", "saludar"}});
  EXPECT_EQ(ok("plugin:menu|set_enabled", Json{{"rid", item["rid"]}, {"enabled", false}}), Json());
  std::this_thread::sleep_for(300ms);
  press_keys("ctrl+h");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(payloads("menu-event").size(), 2u) << "a disabled item's accelerator reached the page";
}

TEST_F(UiSets, APopupIsShownWhereAskedAndTheChosenItemReachesThePage) {
  start();
  listen("menu-event");
  const e2e::WindowInfo window = shown_window();
  const Json menu =
      ok("plugin:menu|new", Json{{"items", Json::array({Json{{"id", "uno"}, {"kind", "normal"}, {"text", "Uno"}},
                                                        Json{{"kind", "predefined"}, {"item", "separator"}},
                                                        Json{{"id", "dos"}, {"kind", "check"}, {"text", "Dos"}}})}});
  const int at_x = 60, at_y = 80;
  ASSERT_EQ(ok("plugin:menu|popup", Json{{"rid", menu["rid"]}, {"at", Json{{"x", at_x}, {"y", at_y}}}}), Json());
  ASSERT_TRUE(e2e::wait_until([&] { return x().pixel(window.x + at_x + 20, window.y + at_y + 8) != kPageColour; }, 10s))
      << "no popup drawn where it was asked for";
  click(window.x + at_x + 30, window.y + at_y + 14);  // "Uno"
  ASSERT_TRUE(wait_for_payloads("menu-event", 1)) << "the choice did not reach the page";
  EXPECT_EQ(payloads("menu-event")[0], (Json{{"id", "uno"}}));
  EXPECT_TRUE(e2e::wait_until([&] { return x().pixel(window.x + at_x + 20, window.y + at_y + 8) == kPageColour; }, 10s))
      << "the popup stayed on screen after the choice";
}

}  // namespace
