// The "tray" set through its command entry, without a desktop: ids that never name two icons,
// and the folder a page chooses for an icon's picture, which holds only a folder of the
// shell's own making.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/testing/fake_app.hpp"
#include "stand_in_platform.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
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

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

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

TEST_F(TraySet, AChosenFolderHoldsOnlyAPrivateFolderOfTheShellsWhileTheIconUsesIt) {
  test_support::TemporaryFolder shared("tray-shared");
  std::ofstream(shared / "a-file") << "x";
  const Json icon = ok("new", Json{{"id", "icono"}});
  const Json rid = icon["rid"];

  const fs::path chosen = shared / "made" / "here";
  EXPECT_EQ(ok("set_temp_dir_path", Json{{"rid", rid}, {"path", chosen.string()}}), Json());
  auto inside = entries(chosen);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_TRUE(inside[0].filename().string().starts_with("tray-icons-")) << inside[0];
  EXPECT_EQ(fs::symlink_status(inside[0]).type(), fs::file_type::directory);
  EXPECT_EQ(fs::status(inside[0]).permissions() & fs::perms::mask, fs::perms::owner_all);

  // Another folder: the first one's private folder goes; so does the second's with the icon.
  EXPECT_EQ(ok("set_temp_dir_path", Json{{"rid", rid}, {"path", shared.path().string()}}), Json());
  EXPECT_TRUE(entries(chosen).empty());
  EXPECT_EQ(entries(shared.path()).size(), 3u) << "a-file, made/ and the new private folder";

  struct Case {
    const char* label;
    fs::path path;
    std::string rejection;
  };
  const Case cases[] = {
      {"a file where the folder should be", shared / "a-file",
       "cannot use the folder `" + (shared / "a-file").string() + "` for the tray icon: Not a directory (os error 20)"},
      {"a folder below a file", shared / "a-file" / "below",
       "cannot use the folder `" + (shared / "a-file" / "below").string() +
           "` for the tray icon: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const auto refused = call("tray", "set_temp_dir_path", Json{{"rid", rid}, {"path", c.path.string()}});
    EXPECT_FALSE(refused.ok) << c.label;
    EXPECT_EQ(refused.value, c.rejection) << c.label;
  }
  EXPECT_EQ(entries(shared.path()).size(), 3u) << "a refused folder changed what the icon uses";

  EXPECT_EQ(ok("remove_by_id", Json{{"id", "icono"}}), Json());
  EXPECT_EQ(entries(shared.path()).size(), 2u) << "the private folder outlived its icon";
  EXPECT_TRUE(fs::exists(shared / "a-file"));
}

}  // namespace
