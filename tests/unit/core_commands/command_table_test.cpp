// The reference table of the built-in commands against the command sets themselves: every
// command has its row, every row of a built-in set has its command with the same fields, and
// every row's sample call passes the command's own argument check. The sets are those the
// framework adds to every application and those that make native objects for a page.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "built_in_sets.hpp"
#include "framework/json.hpp"
#include "framework/plugins/built_in_sets.hpp"
#include "framework/plugins/core/ui_sets.hpp"
#include "stand_in_platform.hpp"

namespace {

using fw::Json;

Json read_table() {
  std::ifstream in(QUILVA_CORE_COMMAND_TABLE);
  return Json::parse(in);
}

// The table's argument column for one command as the code declares it.
Json declared_args(const fw::core::Command& command) {
  Json args = Json::object();
  for (const auto& arg : command.args) args[std::string(arg.name)] = fw::core::field_word(arg);
  return args;
}

std::vector<std::unique_ptr<fw::Plugin>> every_built_in_set() {
  auto sets = fw::built_in_command_sets();
  auto ui_sets = fw::core::make_ui_sets(std::make_shared<core_sets_test::StandInPlatform>());
  for (auto& plugin : ui_sets.plugins) sets.push_back(std::move(plugin));
  return sets;
}

TEST(CommandTable, HasOneRowPerCommandOfEveryBuiltInSetWithTheSameFields) {
  const Json table = read_table();
  std::map<std::string, Json> rows;
  for (const Json& row : table.at("commands")) {
    const std::string key = row.at("command");
    EXPECT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string::npos) << key;
    EXPECT_TRUE(rows.emplace(key, row).second) << "two rows for " << key;
    EXPECT_TRUE(row.at("args").is_object() && row.at("reply").is_string() && row.at("rejects").is_array() &&
                row.at("call").is_object() && (!row.contains("refused") || row.at("refused").is_string()))
        << key;
  }

  const auto built_in = every_built_in_set();
  std::set<std::string> sets;
  for (const auto& plugin : built_in) {
    const auto* set = dynamic_cast<const fw::core::CommandSet*>(plugin.get());
    if (!set) continue;
    sets.insert(std::string(set->name()));
    for (const auto& command : set->commands()) {
      const std::string key = "plugin:" + std::string(set->name()) + "|" + std::string(command.name);
      const auto row = rows.find(key);
      ASSERT_NE(row, rows.end()) << key << " has no row in the table";
      EXPECT_EQ(row->second.at("args"), declared_args(command)) << key;
      EXPECT_TRUE(fw::core::check_arguments(key, row->second.at("call"), command.args).has_value())
          << key << ": the table's sample call does not pass the check";
    }
  }
  // A row of a set built on the shared shape names a command that set has. The event group is
  // the command router's own, not such a set.
  for (const auto& [key, row] : rows) {
    const std::string set = key.substr(7, key.find('|') - 7);
    if (set == "event") continue;
    EXPECT_TRUE(sets.contains(set)) << key << " is in the table but no built-in set is named " << set;
    if (!sets.contains(set)) continue;
    bool found = false;
    for (const auto& plugin : built_in)
      if (auto* s = dynamic_cast<const fw::core::CommandSet*>(plugin.get()); s && s->name() == set)
        for (const auto& command : s->commands()) found = found || key.ends_with("|" + std::string(command.name));
    EXPECT_TRUE(found) << key << " is in the table but its set has no such command";
  }
}

}  // namespace
