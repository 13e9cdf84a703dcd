// The reference table of the built-in commands against the command sets themselves: every
// command has its row, every row of a built-in set has its command with the same fields, and
// every row's sample call passes the command's own argument check.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "built_in_sets.hpp"
#include "framework/json.hpp"
#include "framework/plugins/built_in_sets.hpp"

namespace {

using fw::Json;

Json read_table() {
  std::ifstream in(QUILVA_CORE_COMMAND_TABLE);
  return Json::parse(in);
}

// The table's argument column for one command as the code declares it.
Json declared_args(const fw::core::Command& command) {
  Json args = Json::object();
  for (const auto& arg : command.args)
    args[std::string(arg.name)] = std::string(fw::core::type_word(arg.type)) + (arg.required ? "" : "?");
  return args;
}

TEST(CommandTable, HasOneRowPerCommandOfEveryBuiltInSetWithTheSameFields) {
  const Json table = read_table();
  std::map<std::string, Json> rows;
  for (const Json& row : table.at("commands")) {
    const std::string key = row.at("command");
    EXPECT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string::npos) << key;
    EXPECT_TRUE(rows.emplace(key, row).second) << "two rows for " << key;
    EXPECT_TRUE(row.at("args").is_object() && row.at("reply").is_string() && row.at("rejects").is_array() &&
                row.at("call").is_object())
        << key;
  }

  std::set<std::string> sets;
  for (const auto& plugin : fw::built_in_command_sets()) {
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
  // A row of a set built on the shared shape names a command that set has.
  for (const auto& [key, row] : rows) {
    const std::string set = key.substr(7, key.find('|') - 7);
    if (!sets.contains(set)) continue;
    bool found = false;
    for (const auto& plugin : fw::built_in_command_sets())
      if (auto* s = dynamic_cast<const fw::core::CommandSet*>(plugin.get()); s && s->name() == set)
        for (const auto& command : s->commands()) found = found || key.ends_with("|" + std::string(command.name));
    EXPECT_TRUE(found) << key << " is in the table but its set has no such command";
  }
}

}  // namespace
