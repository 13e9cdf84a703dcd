// The permission manifests of the framework's command sets, and how the main window's grants
// follow from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/main_window_grants.hpp"
#include "context/permission_manifests.hpp"

namespace quilva {
namespace {

using Names = std::vector<std::string>;

// gtest builds a new fixture for each test, so a test that changes its manifests cannot affect
// another.
class PermissionManifests : public ::testing::Test {
 protected:
  const fw::PermissionManifests manifests = permission_manifests();

  // at() throws on an unknown name, so a missing manifest fails the test that asks for it.
  const fw::PermissionManifest& manifest(const std::string& name) const { return manifests.at(name); }
};

TEST_F(PermissionManifests, AreCoreItsSetsAndTheUpdaterInNameOrder) {
  Names names;
  // The loop visits names in the container's key order, and the checks below depend on that order.
  for (const auto& [name, manifest] : manifests) names.push_back(name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "core");
  // "core" comes first because it is a prefix of every "core:..." name, and "updater" comes last
  // because 'u' follows 'c'.
  EXPECT_EQ(names.back(), "updater");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Between them only core's own sets, each of which core's default set names.
  const Names& core_members = manifest("core").default_set->permissions;
  // i + 1 < size skips the first and last names and does not underflow when there is only one.
  for (std::size_t i = 1; i + 1 < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(names[i].starts_with("core:"));
    // Each name in between must appear exactly once in core's default set, as "<name>:default".
    EXPECT_EQ(std::count(core_members.begin(), core_members.end(), names[i] + ":default"), 1);
  }
  // Together with the loop, this makes core's members and the middle manifests match one to one.
  EXPECT_EQ(names.size(), core_members.size() + 2);
}

TEST_F(PermissionManifests, HoldAnAllowAndADenyPermissionForEachCommand) {
  for (const auto& [name, manifest] : manifests) {
    SCOPED_TRACE(name);
    // The aggregate has no commands of its own; every other set has some.
    EXPECT_EQ(manifest.permissions.empty(), name == "core");

    std::set<std::string> allowed, denied;
    for (const auto& [key, permission] : manifest.permissions) {
      SCOPED_TRACE(key);
      // Each permission's identifier must repeat its key.
      EXPECT_EQ(key, permission.identifier);
      // Exactly one command, on the side the name says, written with '_' where the name has '-'.
      const bool allow = key.starts_with("allow-");
      // ASSERT, so own and other below always pick a real side.
      ASSERT_TRUE(allow || key.starts_with("deny-"));
      const auto& own = allow ? permission.commands_allow : permission.commands_deny;
      const auto& other = allow ? permission.commands_deny : permission.commands_allow;
      ASSERT_EQ(own.size(), 1u);
      EXPECT_TRUE(other.empty());
      std::string hyphenated = own[0];
      for (char& c : hyphenated)
        if (c == '_') c = '-';
      // For example, the command "emit_to" must be held under "allow-emit-to".
      EXPECT_EQ(key, (allow ? "allow-" : "deny-") + hyphenated);
      // With no '-' in any command, turning '_' into '-' can be undone, so each name leads back to
      // exactly one command.
      EXPECT_EQ(own[0].find('-'), std::string::npos);
      (allow ? allowed : denied).insert(own[0]);
    }
    // Every command that can be allowed can also be denied, and the other way round.
    EXPECT_EQ(allowed, denied);
    // Each key holds one command, so this size holds only if no two allow keys, and no two deny
    // keys, name the same command.
    EXPECT_EQ(manifest.permissions.size(), 2 * allowed.size());
  }
}

TEST_F(PermissionManifests, WriteEveryUnderscoreOfACommandAsAHyphen) {
  const auto& tray = manifest("core:tray").permissions;
  // A command with several underscores checks that every one of them is turned into a hyphen, not
  // just the first.
  ASSERT_TRUE(tray.contains("allow-set-icon-with-as-template"));
  EXPECT_EQ(tray.at("allow-set-icon-with-as-template").commands_allow, Names{"set_icon_with_as_template"});
  ASSERT_TRUE(tray.contains("deny-set-show-menu-on-left-click"));
  EXPECT_EQ(tray.at("deny-set-show-menu-on-left-click").commands_deny, Names{"set_show_menu_on_left_click"});

  const auto& event = manifest("core:event").permissions;
  EXPECT_EQ(event.at("allow-emit-to").commands_allow, Names{"emit_to"});
  EXPECT_TRUE(event.at("allow-emit-to").commands_deny.empty());
  EXPECT_EQ(event.at("deny-emit-to").commands_deny, Names{"emit_to"});
  EXPECT_TRUE(event.at("deny-emit-to").commands_allow.empty());
}

TEST_F(PermissionManifests, HaveDefaultSetsOfTheirOwnAllowPermissions) {
  // Core's default set takes the core sets' defaults in this order.
  EXPECT_EQ(manifest("core").default_set->permissions,
            (Names{"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                   "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                   "core:tray:default"}));
  for (const auto& [name, manifest] : manifests) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    const Names& members = manifest.default_set->permissions;
    EXPECT_FALSE(members.empty());
    // Copying into a set removes repeats, so a smaller size means some member is listed twice.
    EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), members.size()) << "a member twice";
    // A set's members are its own allow permissions; core's are the other manifests' sets.
    for (const std::string& member : members) {
      if (name == "core") {
        // Cutting at the last ':' turns "core:tray:default" into "core:tray", which must be a
        // manifest.
        EXPECT_TRUE(manifests.contains(member.substr(0, member.rfind(':')))) << member;
      } else {
        // Outside core, members are the set's own allow permissions, never deny ones.
        EXPECT_TRUE(member.starts_with("allow-")) << member;
        EXPECT_TRUE(manifest.permissions.contains(member)) << member;
      }
    }
  }
}

// What would let the page end or restart the application, or make, change or close its views
// and windows, stays out of every default set.
TEST_F(PermissionManifests, LeaveWhatDrivesTheApplicationAndItsWindowsOutOfTheDefaults) {
  const std::map<std::string, Names> kept_out = {
      {"core:app", {"allow-exit", "allow-restart", "allow-app-show", "allow-app-hide", "allow-remove-data-store"}},
      {"core:webview",
       {"allow-create-webview", "allow-create-webview-window", "allow-webview-close", "allow-webview-navigate",
        "allow-set-webview-size", "allow-clear-all-browsing-data"}},
      {"core:window",
       {"allow-create", "allow-show", "allow-destroy", "allow-set-size", "allow-set-position", "allow-set-fullscreen",
        "allow-set-always-on-top", "allow-set-title"}},
  };
  for (const auto& [name, permissions] : kept_out) {
    const fw::PermissionManifest& set = manifest(name);
    const Names& defaults = set.default_set->permissions;
    for (const std::string& permission : permissions) {
      SCOPED_TRACE(name + " " + permission);
      // The permission must exist, so a misspelt name cannot pass the count below just by being
      // absent.
      EXPECT_TRUE(set.permissions.contains(permission));
      EXPECT_EQ(std::count(defaults.begin(), defaults.end(), permission), 0);
    }
  }
}

TEST_F(PermissionManifests, CarryNoDescriptionsAndNoFurtherSets) {
  for (const auto& [name, manifest] : manifests) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(manifest.permission_sets.empty());
    for (const auto& [key, permission] : manifest.permissions) EXPECT_FALSE(permission.description.has_value()) << key;
  }
}

TEST_F(PermissionManifests, ShareABareNameOnlyAcrossTheSetsThatHaveTheSameCommand) {
  // The outer loop follows key order, so each list of holders comes out in name order, as the
  // expected lists are written.
  std::map<std::string, Names> holders;
  for (const auto& [name, manifest] : manifests)
    for (const auto& [key, permission] : manifest.permissions)
      if (key.starts_with("allow-")) holders[key].push_back(name);
  std::map<std::string, Names> shared;
  // Only keys that more than one manifest holds are kept.
  for (const auto& [key, names] : holders)
    if (names.size() > 1) shared.emplace(key, names);
  EXPECT_EQ(shared, (std::map<std::string, Names>{
                        {"allow-close", {"core:resources", "core:window"}},
                        {"allow-is-enabled", {"core:menu", "core:window"}},
                        {"allow-new", {"core:image", "core:menu", "core:tray"}},
                        {"allow-set-enabled", {"core:menu", "core:window"}},
                        {"allow-set-icon", {"core:menu", "core:tray", "core:window"}},
                        {"allow-set-title", {"core:tray", "core:window"}},
                    }));

  // The two allow-close are different permissions: the resources one is in its default set, the
  // window one is not.
  const auto& resources = manifest("core:resources");
  const auto& window = manifest("core:window");
  EXPECT_EQ(resources.default_set->permissions, Names{"allow-close"});
  const Names& window_defaults = window.default_set->permissions;
  // The window's allow-close is not in its default set, while the resources one is, and it governs
  // the window's own close command.
  EXPECT_EQ(std::count(window_defaults.begin(), window_defaults.end(), "allow-close"), 0);
  EXPECT_EQ(window.permissions.at("allow-close").commands_allow, Names{"close"});
}

TEST_F(PermissionManifests, KeepTheWindowCommandsNamedLikeTheProgramsOwnOutOfTheDefaultExceptIsMaximized) {
  const auto& window = manifest("core:window");
  const Names& defaults = window.default_set->permissions;
  for (std::string_view command : {"minimize", "close", "is_maximized", "toggle_maximize", "start_dragging"}) {
    std::string allow = "allow-" + std::string(command);
    // The permission name is the command with each '_' written as '-', as in "allow-is-maximized".
    for (char& c : allow)
      if (c == '_') c = '-';
    SCOPED_TRACE(allow);
    ASSERT_TRUE(window.permissions.contains(allow));
    const bool in_default = std::count(defaults.begin(), defaults.end(), allow) > 0;
    // Of these five commands, only is_maximized may be in the window's default set.
    EXPECT_EQ(in_default, command == "is_maximized");
  }
}

// The grants are written out by hand; here they are derived from the manifests: one key
// "plugin:<set>|<command>" for each command allowed by a member of a set in core's default set.
TEST_F(PermissionManifests, DetermineTheMainWindowGrantsThroughCoresDefaultSet) {
  std::set<std::string> derived;
  for (const std::string& qualified : manifest("core").default_set->permissions) {
    // "core:window:default" gives the manifest "core:window", and cutting off "core:" gives the
    // plugin "window".
    const std::string set_manifest = qualified.substr(0, qualified.rfind(':'));
    const std::string plugin = set_manifest.substr(std::string_view("core:").size());
    const fw::PermissionManifest& set = manifest(set_manifest);
    // The tail after the set name and its ':' must be the set's own default identifier, so core
    // names each set's default set and nothing else.
    ASSERT_EQ(qualified.substr(set_manifest.size() + 1), set.default_set->identifier);
    for (const std::string& member : set.default_set->permissions)
      for (const std::string& command : set.permissions.at(member).commands_allow)
        derived.insert("plugin:" + plugin + "|" + command);
  }

  const auto grants = main_window_grants(permission_manifests());
  ASSERT_TRUE(grants.has_value()) << grants.error();
  std::set<std::string> granted;
  // Only the keys are compared; how many grants each key holds is checked in the grants test.
  for (const auto& [key, list] : grants->allowed) granted.insert(key);
  EXPECT_EQ(granted, derived);
  // An empty derived set would make the comparison above pass trivially.
  EXPECT_FALSE(derived.empty());
  // Updates reach the page only through the program's own commands.
  for (const std::string& key : granted) EXPECT_FALSE(key.starts_with("plugin:updater|")) << key;
}

}  // namespace
}  // namespace quilva
