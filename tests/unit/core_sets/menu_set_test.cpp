// The "menu" set through its command entry: building menus from descriptions and from items
// that exist, the places items go, what is refused (cycles, a menu as an item, deep nesting,
// wrong kinds) without leaving anything behind, and the platform told of every change.
#include <gtest/gtest.h>

#include "framework/testing/fake_app.hpp"
#include "stand_in_platform.hpp"

namespace {

using fw::Json;

// Members are built in declaration order, so `platform_` exists before `make_ui_sets` receives it;
// the window `main` is the caller that the menu bar falls back to.
class MenuSet : public ::testing::Test {
 protected:
  MenuSet() : platform_(std::make_shared<core_sets_test::StandInPlatform>()), sets_(fw::core::make_ui_sets(platform_)) {
    app_.add_window("main");
  }

  // Sends the request through the fake app, then hands it to every plugin named `menu`, each of
  // which must claim the command. The reply is awaited for at most a second; if none comes, a
  // default Reply is returned so the test goes on with the failure recorded.
  fw::testing::Reply call(std::string_view command, Json args) {
    auto made = app_.call("plugin:menu|" + std::string(command), std::move(args));
    for (auto& plugin : sets_.plugins)
      if (plugin->name() == "menu") {
        EXPECT_TRUE(plugin->handle_command(command, *made.request)) << command;
      }
    auto reply = made.wait(std::chrono::seconds(1));
    EXPECT_TRUE(reply.has_value()) << command << " was not answered";
    return reply.value_or(fw::testing::Reply{});
  }
  // Expects success and returns the reply's value; on failure, the message shows the command, its
  // arguments and what came back.
  Json ok(std::string_view command, Json args) {
    auto reply = call(command, args);
    EXPECT_TRUE(reply.ok) << command << " " << args.dump() << " -> " << reply.value;
    return reply.value;
  }
  // Lists the ids that `items` reports for the menu; only direct children appear, as the first
  // test shows with `deep` absent.
  std::vector<std::string> ids(const Json& menu) {
    std::vector<std::string> out;
    for (const Json& item : ok("items", Json{{"rid", menu["rid"]}})) out.push_back(item["id"]);
    return out;
  }

  fw::testing::FakeApp app_;
  std::shared_ptr<core_sets_test::StandInPlatform> platform_;
  fw::core::UiSets sets_;
};

// Builds a description of a normal item whose text equals its id.
Json item(const char* id) { return Json{{"kind", "normal"}, {"id", id}, {"text", id}}; }

// Positions count from zero. Tracing the list: new gives [a, sub]; append z gives [a, sub, z];
// prepend first gives [first, a, sub, z]; inserting x and y at 2 gives [first, a, x, y, sub, z].
TEST_F(MenuSet, BuildsNestedMenusAndPutsItemsWhereAsked) {
  const Json menu = ok("new", Json{{"items", Json::array({item("a"), Json{{"kind", "submenu"},
                                                                          {"id", "sub"},
                                                                          {"text", "Sub"},
                                                                          {"items", Json::array({item("deep")})}}})}});
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"a", "sub"}));
  EXPECT_EQ(ok("get", Json{{"rid", menu["rid"]}, {"id", "deep"}})["kind"], "normal") << "get looks into submenus";
  // A missing id is not an error; the answer is null.
  EXPECT_EQ(ok("get", Json{{"rid", menu["rid"]}, {"id", "none"}}), Json());

  ok("append", Json{{"rid", menu["rid"]}, {"items", Json::array({item("z")})}});
  ok("prepend", Json{{"rid", menu["rid"]}, {"items", Json::array({item("first")})}});
  ok("insert", Json{{"rid", menu["rid"]}, {"position", 2}, {"items", Json::array({item("x"), item("y")})}});
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"first", "a", "x", "y", "sub", "z"}));

  // Removing at position 1 takes `a` and answers with its description; removing `x` by its rid
  // then leaves [first, y, sub, z].
  const Json removed = ok("remove_at", Json{{"rid", menu["rid"]}, {"position", 1}});
  EXPECT_EQ(removed["id"], "a");
  // Out of range, remove_at answers null and succeeds, unlike insert beyond the end, which is
  // refused below.
  EXPECT_EQ(ok("remove_at", Json{{"rid", menu["rid"]}, {"position", 99}}), Json());
  const Json x = ok("get", Json{{"rid", menu["rid"]}, {"id", "x"}});
  ok("remove", Json{{"rid", menu["rid"]}, {"item", x["rid"]}});
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"first", "y", "sub", "z"}));
}

// Without an id, an item's id is the text of its number, for example rid 3 becomes "3"; appending
// by that bare number adds the existing item rather than describing a new one.
TEST_F(MenuSet, AnExistingItemCanBeAddedByItsNumberAndAnItemWithoutIdIsNamedByIt) {
  const Json menu = ok("new", Json::object());
  const Json lone = ok("new", Json{{"kind", "check"}, {"text", "Lone"}});
  EXPECT_EQ(lone["id"], lone["rid"].dump());
  ok("append", Json{{"rid", menu["rid"]}, {"items", Json::array({lone["rid"]})}});
  EXPECT_EQ(ids(menu), (std::vector<std::string>{lone["rid"].dump()}));
  EXPECT_EQ(ok("is_checked", Json{{"rid", lone["rid"]}}), false);
  ok("set_checked", Json{{"rid", lone["rid"]}, {"checked", true}});
  EXPECT_EQ(ok("is_checked", Json{{"rid", lone["rid"]}}), true);
}

TEST_F(MenuSet, RefusesWhatCannotBeAMenuAndLeavesNothingBehind) {
  const Json menu = ok("new", Json{{"items", Json::array({Json{{"kind", "submenu"}, {"id", "sub"}, {"text", "S"}}})}});
  const Json sub = ok("get", Json{{"rid", menu["rid"]}, {"id", "sub"}});
  const Json plain = ok("new", item("plain"));
  // Forty submenu levels above the bottom item, well past the limit of 32 that the refusal names.
  Json deep = item("bottom");
  for (int level = 0; level < 40; ++level)
    deep = Json{{"kind", "submenu"}, {"text", "d"}, {"items", Json::array({deep})}};
  // These snapshots let the checks after the loop prove that no refused call left a resource or a
  // redraw behind.
  const std::size_t before = sets_.table->size();
  const int changes_before = platform_->changes;

  struct Case {
    const char* label;
    const char* command;
    Json args;
    std::string rejection;
  };
  const Case cases[] = {
      {"a menu inside a menu", "append", Json{{"rid", sub["rid"]}, {"items", Json::array({menu["rid"]})}},
       "invalid args `items` for command `plugin:menu|append`: a menu cannot be an item of another; use a submenu"},
      {"a submenu inside itself", "append", Json{{"rid", sub["rid"]}, {"items", Json::array({sub["rid"]})}},
       "invalid args `items` for command `plugin:menu|append`: a submenu cannot hold itself"},
      {"items into an item", "append", Json{{"rid", plain["rid"]}, {"items", Json::array({item("x")})}},
       "resource " + plain["rid"].dump() + " is a menu item, not a menu or submenu"},
      {"a good item before a bad one", "append",
       Json{{"rid", menu["rid"]}, {"items", Json::array({item("good"), Json{{"kind", "nonsense"}}})}},
       "invalid args `kind` for command `plugin:menu|append`: unknown kind nonsense"},
      {"an unknown predefined item", "new", Json{{"kind", "predefined"}, {"item", "teleport"}},
       "invalid args `item` for command `plugin:menu|new`: unknown predefined item teleport"},
      {"a description nested too deep", "new", Json{{"items", Json::array({deep})}},
       "invalid args `items` for command `plugin:menu|new`: menus nest deeper than 32"},
      {"an accelerator the platform does not know", "new", Json{{"kind", "normal"}, {"accelerator", "Strg+Q"}},
       "invalid args `accelerator` for command `plugin:menu|new`: `Strg+Q` is not an accelerator"},
      {"insert beyond the end", "insert", Json{{"rid", menu["rid"]}, {"position", 5}, {"items", Json::array()}},
       "invalid args `position` for command `plugin:menu|insert`: beyond the end of the menu (1 items)"},
      {"remove what is not there", "remove", Json{{"rid", menu["rid"]}, {"item", plain["rid"]}},
       "item " + plain["rid"].dump() + " is not in menu " + menu["rid"].dump()},
      {"a check state on a normal item", "set_checked", Json{{"rid", plain["rid"]}, {"checked", true}},
       "menu item " + plain["rid"].dump() + " is not a check item"},
      {"an icon on a normal item", "set_icon", Json{{"rid", plain["rid"]}, {"icon", nullptr}},
       "menu item " + plain["rid"].dump() + " is not an icon item"},
      {"a submenu as a menu bar", "set_as_window_menu", Json{{"rid", sub["rid"]}},
       "resource " + sub["rid"].dump() + " is a submenu; a menu bar needs a menu"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.label;
    EXPECT_EQ(reply.value, Json(c.rejection)) << c.label;
  }
  // Compared with the count taken before any refusal, so a half-built menu from any case would
  // show here.
  EXPECT_EQ(sets_.table->size(), before) << "a refused call left resources behind";
  EXPECT_EQ(platform_->changes, changes_before) << "a refused call was drawn";
  EXPECT_TRUE(platform_->window_menus.empty());
}

TEST_F(MenuSet, ChangesReachThePlatformAndTheOtherDesktopsCommandsChangeNothing) {
  const Json menu = ok("new", Json{{"items", Json::array({item("a")})}});
  const Json a = ok("get", Json{{"rid", menu["rid"]}, {"id", "a"}});
  ok("set_as_window_menu", Json{{"rid", menu["rid"]}});
  ASSERT_EQ(platform_->window_menus.size(), 1u);
  // No window was named, so the menu bar goes to the calling window.
  EXPECT_EQ(platform_->window_menus[0].first, "main") << "the calling window, when none is named";

  const int before = platform_->changes;
  ok("set_text", Json{{"rid", a["rid"]}, {"text", "Otro"}});
  ok("set_enabled", Json{{"rid", a["rid"]}, {"enabled", false}});
  ok("set_accelerator", Json{{"rid", a["rid"]}, {"accelerator", "<Control>o"}});
  // Each setter reports exactly one change, three in all.
  EXPECT_EQ(platform_->changes, before + 3);
  EXPECT_EQ(ok("text", Json{{"rid", a["rid"]}}), "Otro");
  EXPECT_EQ(ok("is_enabled", Json{{"rid", a["rid"]}}), false);

  // These two answer null and succeed, yet neither draws nor sets the app menu, as the next two
  // checks show.
  EXPECT_EQ(ok("set_as_windows_menu_for_nsapp", Json{{"rid", menu["rid"]}}), Json());
  EXPECT_EQ(ok("set_as_help_menu_for_nsapp", Json{{"rid", menu["rid"]}}), Json());
  EXPECT_EQ(platform_->changes, before + 3);
  EXPECT_EQ(platform_->app_menu, nullptr);

  // The default menu's top entries carry underscores before their access letters, in the order
  // File, Edit, View, Window, Help.
  const Json standard = ok("create_default", Json::object());
  std::vector<std::string> texts;
  for (const Json& entry : ok("items", Json{{"rid", standard["rid"]}}))
    texts.push_back(ok("text", Json{{"rid", entry["rid"]}}));
  EXPECT_EQ(texts, (std::vector<std::string>{"_File", "_Edit", "_View", "_Window", "_Help"}));
}

}  // namespace
