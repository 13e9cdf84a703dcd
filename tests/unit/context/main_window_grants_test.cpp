// The grants that let the main window's page use the framework's default command sets.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "context/main_window_grants.hpp"
#include "context/permission_manifests.hpp"

namespace quilva {
namespace {

// How many commands each core set's default set allows, by plugin name ("window" for
// core:window), read from the manifests.
std::map<std::string, std::size_t> default_commands_per_set(const fw::PermissionManifests& manifests) {
  std::map<std::string, std::size_t> counts;
  // Core's default set lists qualified names such as "core:event:default"; cutting at the last ':'
  // leaves the set's manifest name, "core:event".
  for (const std::string& qualified : manifests.at("core").default_set->permissions) {
    const std::string set_name = qualified.substr(0, qualified.rfind(':'));
    const fw::PermissionManifest& set = manifests.at(set_name);
    // The reference creates the set's entry at zero before counting, so a set whose default allows
    // nothing still appears, with 0. "core:event" gives the key "event".
    std::size_t& count = counts[set_name.substr(std::string_view("core:").size())];
    // A set's count is the sum of the commands allowed by each member of its default set.
    for (const std::string& member : set.default_set->permissions)
      count += set.permissions.at(member).commands_allow.size();
  }
  return counts;
}

TEST(MainWindowGrants, GrantEachDefaultCommandOnceToTheLocalMainWindow) {
  const auto manifests = permission_manifests();
  auto grants = main_window_grants(manifests);
  // ASSERT, because every later line dereferences grants.
  ASSERT_TRUE(grants.has_value()) << grants.error();
  const auto expected_per_set = default_commands_per_set(manifests);
  std::size_t expected_total = 0;
  for (const auto& [set, count] : expected_per_set) expected_total += count;
  // allowed is keyed by command, so its size matches the total only if no command is counted under
  // two members.
  EXPECT_EQ(grants->allowed.size(), expected_total);
  EXPECT_TRUE(grants->denied.empty());
  EXPECT_TRUE(grants->command_scopes.empty());
  EXPECT_TRUE(grants->global_scopes.empty());
  EXPECT_FALSE(grants->own_commands_guarded);

  std::map<std::string, std::size_t> per_set;
  for (const auto& [key, list] : grants->allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    auto bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    // Keys carry the command's own name with '_', never the hyphenated permission name.
    EXPECT_EQ(key.find('-'), std::string::npos) << key;
    // 7 is the length of "plugin:"; for "plugin:event|listen" the bar is at 12, giving "event".
    ++per_set[key.substr(7, bar - 7)];
    // ASSERT, because list[0] is read next.
    ASSERT_EQ(list.size(), 1u) << key;
    const fw::PermissionGrant& grant = list[0];
    EXPECT_EQ(grant.origin, fw::PermissionGrant::Origin::Local);
    ASSERT_EQ(grant.window_patterns.size(), 1u);
    EXPECT_EQ(grant.window_patterns[0].text(), "main");
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_FALSE(grant.scope.has_value());
  }
  // Every core set contributes, and only its default commands.
  EXPECT_EQ(per_set, expected_per_set);
  // This also fails if two members of core's default set name the same set, since their counts
  // would share one key.
  EXPECT_EQ(per_set.size(), manifests.at("core").default_set->permissions.size());
}

TEST(MainWindowGrants, LetThePageListenButNotDriveTheWindowOrUpdates) {
  const auto grants = main_window_grants(permission_manifests()).value();
  // The third field of the request is always "main" here; only the command, the window label and
  // whether the page is local vary.
  auto check = [&](std::string_view command, std::string_view window, bool local) {
    return fw::check_command_access(grants, {command, window, "main", local});
  };
  struct Case {
    const char* label;
    std::string_view command;
    std::string_view window;
    bool local;
    bool allowed;
  } cases[] = {
      {"listen from the main page", "plugin:event|listen", "main", true, true},
      {"unlisten from the main page", "plugin:event|unlisten", "main", true, true},
      {"the internal maximise toggle", "plugin:window|internal_toggle_maximize", "main", true, true},
      {"the framework version query", "plugin:app|framework_version", "main", true, true},
      {"a program command", "start_dragging", "main", true, true},
      {"the window's toggle", "plugin:window|toggle_maximize", "main", true, false},
      {"setting the size", "plugin:window|set_size", "main", true, false},
      {"showing the window", "plugin:window|show", "main", true, false},
      {"the window's own dragging", "plugin:window|start_dragging", "main", true, false},
      {"an update check", "plugin:updater|check", "main", true, false},
      {"another letter case of the window", "plugin:event|listen", "Main", true, false},
      {"a longer window label", "plugin:event|listen", "main2", true, false},
      {"a page of another origin", "plugin:event|listen", "main", false, false},
      {"a program command from another origin", "start_dragging", "main", false, false},
  };
  for (const Case& c : cases) {
    auto result = check(c.command, c.window, c.local);
    EXPECT_EQ(result.has_value(), c.allowed) << c.label;
    // The text is checked only for refusals; a call that should be refused but was allowed has
    // already failed the line above.
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL") << c.label;
    }
  }
}

}  // namespace
}  // namespace quilva

namespace quilva {
namespace {

TEST(MainWindowGrants, RefuseManifestsThatDoNotFitTogether) {
  // With no manifests at all there is nothing to derive grants from, so this must give an error.
  EXPECT_FALSE(main_window_grants({}));
  auto manifests = permission_manifests();
  // Without core:event, core's default set names a set that has no manifest; the error must name
  // that member.
  manifests.erase("core:event");
  auto grants = main_window_grants(manifests);
  ASSERT_FALSE(grants);
  EXPECT_NE(grants.error().find("core:event:default"), std::string::npos);
}

}  // namespace
}  // namespace quilva
