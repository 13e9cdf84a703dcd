// The "tray" set through its command entry, without a desktop: ids that never name two icons.
#include <gtest/gtest.h>

#include "framework/testing/fake_app.hpp"
#include "stand_in_platform.hpp"

namespace {

using fw::Json;

class TraySet : public ::testing::Test {
 protected:
  TraySet() : sets_(fw::core::make_ui_sets(std::make_shared<core_sets_test::StandInPlatform>())) {
    app_.add_window("main");
  }

  fw::testing::Reply call(std::string_view set, std::string_view command, Json args) {
    auto made = app_.call("plugin:" + std::string(set) + "|" + std::string(command), std::move(args));
    for (auto& plugin : sets_.plugins)
      if (plugin->name() == set) {
        EXPECT_TRUE(plugin->handle_command(command, *made.request)) << command;
      }
    auto reply = made.wait(std::chrono::seconds(1));
    EXPECT_TRUE(reply.has_value()) << command << " was not answered";
    return reply.value_or(fw::testing::Reply{});
  }
  Json ok(std::string_view command, Json args) {
    auto reply = call("tray", command, args);
    EXPECT_TRUE(reply.ok) << command << " " << args.dump() << " -> " << reply.value;
    return reply.value;
  }

  fw::testing::FakeApp app_;
  fw::core::UiSets sets_;
};

TEST_F(TraySet, AnIconWithoutAnIdNeverTakesAnIdAnotherIconHas) {
  // A fresh table numbers the icons 1, 2, 3...: the first two are given the ids that the
  // numbers of the later ones make.
  const Json given_two = ok("new", Json{{"id", "2"}});
  ASSERT_EQ(given_two["rid"], 1);
  const Json given_three = ok("new", Json{{"id", "3"}});
  const Json unnamed = ok("new", Json::object());
  ASSERT_EQ(unnamed["rid"], 3);
  EXPECT_EQ(unnamed["id"], "4") << "the next number that no icon has as its id";
  EXPECT_EQ(ok("new", Json::object())["id"], "5");

  EXPECT_EQ(ok("get_by_id", Json{{"id", "2"}}), given_two);
  EXPECT_EQ(ok("get_by_id", Json{{"id", "3"}}), given_three);
  EXPECT_EQ(ok("get_by_id", Json{{"id", "4"}}), unnamed);
  EXPECT_EQ(ok("remove_by_id", Json{{"id", "3"}}), Json());
  EXPECT_EQ(ok("get_by_id", Json{{"id", "4"}}), unnamed) << "removing one icon by its id took another";
  EXPECT_EQ(call("resources", "close", Json{{"rid", given_three["rid"]}}).value,
            "resource " + given_three["rid"].dump() + " does not exist or was closed");

  // An id taken by a number is refused to a page as any taken id is.
  const auto taken = call("tray", "new", Json{{"id", "4"}});
  EXPECT_FALSE(taken.ok);
  EXPECT_EQ(taken.value, "a tray icon with the id `4` exists already");
}

}  // namespace
