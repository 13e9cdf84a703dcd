/*
 * Turns the permission manifests into the main window's grants. It starts from the `core`
 * aggregate's default set, whose members each name another manifest's default set. Each permission
 * in that set is looked up, and every command it allows becomes a key made of the framework's
 * plugin prefix, the set name without "core:", a bar and the command. Each key is granted to
 * windows matching "main" for local origins. Deny lists are not read, and any unknown name stops
 * the whole build with a failure.
 */
#include "context/main_window_grants.hpp"

#include <string>
#include <string_view>

namespace quilva {
namespace {

constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kAggregate = "core";
constexpr std::string_view kCorePrefix = "core:";

}  // namespace

fw::Result<fw::ResolvedPermissions> main_window_grants(const fw::PermissionManifests& manifests) {
  const auto aggregate = manifests.find(std::string(kAggregate));
  if (aggregate == manifests.end() || !aggregate->second.default_set)
    return fw::fail("the permission manifests have no core default set");

  fw::ResolvedPermissions permissions;
  // Every member of core's default set names a command set's default ("core:event:default");
  // each permission in that default grants its commands, as "plugin:event|<command>".
  for (const std::string& member : aggregate->second.default_set->permissions) {
    // "core:event:default" cuts at the last ':' to "core:event", and the set becomes "event"; a
    // member with no ':' keeps its whole text and then fails the prefix check.
    const std::string manifest_name = member.substr(0, member.rfind(':'));
    const auto manifest = manifests.find(manifest_name);
    if (!manifest_name.starts_with(kCorePrefix) || manifest == manifests.end() || !manifest->second.default_set)
      return fw::fail("core's default set names an unknown set: " + member);
    const std::string set = manifest_name.substr(kCorePrefix.size());
    for (const std::string& name : manifest->second.default_set->permissions) {
      const auto permission = manifest->second.permissions.find(name);
      if (permission == manifest->second.permissions.end())
        return fw::fail("the default set of " + manifest_name + " names an unknown permission: " + name);
      for (const std::string& command : permission->second.commands_allow) {
        // Compiled afresh for each command, because every grant takes ownership of its own
        // pattern.
        auto pattern = fw::LabelPattern::compile(kMainWindow);
        if (!pattern)
          return fw::fail("the window pattern \"" + std::string(kMainWindow) + "\" does not compile: " +
                          pattern.error().message + " at " + std::to_string(pattern.error().position));
        fw::PermissionGrant grant;
        grant.origin = fw::PermissionGrant::Origin::Local;
        grant.window_patterns.push_back(std::move(*pattern));
        // A command allowed by two permissions of one set gets two grants under the same key.
        permissions.allowed[std::string(fw::kPluginPrefix) + set + "|" + command].push_back(std::move(grant));
      }
    }
  }
  permissions.own_commands_guarded = false;
  return permissions;
}

}  // namespace quilva
