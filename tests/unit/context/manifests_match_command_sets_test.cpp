// The permission manifests write the commands of the framework's built-in sets out by hand;
// here they are held against the sets' own command tables, so that a command added to,
// renamed in or dropped from either side fails here rather than at a page's call.
//
// The manifests also name commands that no set answers: those outside the default sets (the
// framework publishes their permissions, but changing windows and views and ending the
// application are the program's own commands) and the update plugin's (the page reaches
// updates only through the program). No window is granted any of them.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "command_set.hpp"
#include "context/permission_manifests.hpp"
#include "framework/detail/command_router.hpp"
#include "framework/plugins/built_in_sets.hpp"
#include "framework/plugins/core/ui_sets.hpp"
#include "stand_in_platform.hpp"

namespace quilva {
namespace {

using Commands = std::set<std::string, std::less<>>;

constexpr std::string_view kSetPrefix = "core:";

// Every command each built-in set answers, by set name ("window"): the sets the framework adds
// to every application, those that make native objects, and the router's own event group.
std::map<std::string, Commands, std::less<>> answered_commands() {
  auto plugins = fw::built_in_command_sets();
  auto ui_sets = fw::core::make_ui_sets(std::make_shared<core_sets_test::StandInPlatform>());
  for (auto& plugin : ui_sets.plugins) plugins.push_back(std::move(plugin));
  std::map<std::string, Commands, std::less<>> answered;
  for (const auto& plugin : plugins) {
    const auto* set = dynamic_cast<const fw::core::CommandSet*>(plugin.get());
    if (!set) {
      ADD_FAILURE() << plugin->name() << " is not built on the shared command-set shape";
      continue;
    }
    Commands& commands = answered[std::string(set->name())];
    for (const fw::core::Command& command : set->commands()) commands.emplace(command.name);
  }
  answered["event"].insert(std::begin(fw::detail::kEventCommands), std::end(fw::detail::kEventCommands));
  return answered;
}

// The command's permission, "allow-" or "deny-" and its name with '-' for '_'.
std::string permission_name(std::string_view kind, std::string_view command) {
  std::string name(kind);
  for (char c : command) name += c == '_' ? '-' : c;
  return name;
}

class ManifestsAgainstTheSets : public ::testing::Test {
 protected:
  const fw::PermissionManifests manifests = permission_manifests();
  const std::map<std::string, Commands, std::less<>> answered = answered_commands();
};

TEST_F(ManifestsAgainstTheSets, HaveOneManifestPerBuiltInSetAndNoOther) {
  std::set<std::string> with_manifest;
  for (const auto& [name, manifest] : manifests)
    if (name.starts_with(kSetPrefix)) with_manifest.insert(name.substr(kSetPrefix.size()));
  std::set<std::string> sets;
  for (const auto& [name, commands] : answered) sets.insert(name);
  EXPECT_EQ(with_manifest, sets);
}

TEST_F(ManifestsAgainstTheSets, NameEveryCommandASetAnswersWithItsAllowAndDenyPermission) {
  for (const auto& [set, commands] : answered) {
    const auto manifest = manifests.find(std::string(kSetPrefix) + set);
    ASSERT_NE(manifest, manifests.end()) << set;
    const auto& permissions = manifest->second.permissions;
    // That each permission governs the command its name says is the manifests' own test.
    for (const std::string& command : commands) {
      for (std::string_view kind : {"allow-", "deny-"})
        EXPECT_TRUE(permissions.contains(permission_name(kind, command)))
            << set << " answers " << command << ", but core:" << set << " has no " << permission_name(kind, command);
    }
  }
}

// What a default set lets through is what the main window is granted: each of those commands
// must be one its set answers, or the page is granted a call that can only fail.
TEST_F(ManifestsAgainstTheSets, GiveEveryCommandOfADefaultSetToASetThatAnswersIt) {
  for (const auto& [name, manifest] : manifests) {
    if (!name.starts_with(kSetPrefix)) continue;
    const auto set = answered.find(std::string_view(name).substr(kSetPrefix.size()));
    ASSERT_NE(set, answered.end()) << name;
    ASSERT_TRUE(manifest.default_set.has_value()) << name;
    for (const std::string& member : manifest.default_set->permissions)
      for (const std::string& command : manifest.permissions.at(member).commands_allow)
        EXPECT_TRUE(set->second.contains(command)) << name << " lets through " << command << ", which its set lacks";
  }
}

}  // namespace
}  // namespace quilva
