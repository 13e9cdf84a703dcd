/*
 * Tests LabelPattern matching and check_command_access. Patterns match whole window labels
 * case-sensitively, where * stands for any run of characters including none and ? for exactly one;
 * brackets are refused when compiling. Non-plugin commands need no grant but pass only from a
 * local page. Plugin commands need a grant whose window pattern matches, also from a local page,
 * and an entry in denied overrides a grant.
 */
#include <gtest/gtest.h>

#include "framework/permissions.hpp"

namespace fw {
namespace {

// A pattern that fails to compile is reported as a test failure.
LabelPattern pattern(std::string_view text) {
  auto compiled = LabelPattern::compile(text);
  EXPECT_TRUE(compiled.has_value());
  return *compiled;
}

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "Main", false}, {"main", "main2", false}, {"main", "mai", false},
      {"main", "", false},        {"*", "", true},         {"*", "anything", true},  {"m*n", "main", true},
      {"m*n", "mainx", false},    {"m?in", "main", true},  {"m?in", "min", false},   {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false}, {"**", "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern(c.pattern).matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

TEST(LabelPattern, RefusesCharacterClasses) {
  auto compiled = LabelPattern::compile("ma[i]n");
  ASSERT_FALSE(compiled.has_value());
  // The error points at the '[' of "ma[i]n", counting from zero: m is 0, a is 1, [ is 2.
  EXPECT_EQ(compiled.error().position, 2u);
}

ResolvedPermissions grants_for_main(std::initializer_list<const char*> keys) {
  ResolvedPermissions acl;
  for (const char* key : keys) {
    PermissionGrant grant;
    grant.window_patterns.push_back(pattern("main"));
    acl.allowed[key].push_back(grant);
  }
  return acl;
}

TEST(PermissionCheck, OwnCommandsPassOnlyFromLocalPages) {
  const auto acl = grants_for_main({});
  // The last field of the call marks a local page; with true, an own command passes with no grant
  // at all.
  EXPECT_TRUE(check_command_access(acl, {"start_dragging", "main", "main", true}));
  auto refused = check_command_access(acl, {"start_dragging", "main", "main", false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command start_dragging not allowed by ACL");
}

TEST(PermissionCheck, PluginCommandsNeedACoveringGrant) {
  const auto acl = grants_for_main({"plugin:event|listen"});
  EXPECT_TRUE(check_command_access(acl, {"plugin:event|listen", "main", "main", true}));

  struct Case {
    const char* what;
    CallOrigin call;
  };
  // The label check is exact and case-sensitive, so "Main" and "main2" fail, and a remote page is
  // refused even for a granted command.
  const Case refused[] = {
      {"ungranted command", {"plugin:window|set_size", "main", "main", true}},
      {"other window label", {"plugin:event|listen", "Main", "main", true}},
      {"longer window label", {"plugin:event|listen", "main2", "main", true}},
      {"remote page", {"plugin:event|listen", "main", "main", false}},
  };
  for (const auto& c : refused) {
    auto result = check_command_access(acl, c.call);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), "Command " + std::string(c.call.command) + " not allowed by ACL") << c.what;
  }
}

TEST(PermissionCheck, ExplicitDenialWinsOverAGrant) {
  auto acl = grants_for_main({"plugin:event|emit"});
  // The same grant is copied into denied, and the denial takes precedence.
  acl.denied["plugin:event|emit"] = acl.allowed["plugin:event|emit"];
  EXPECT_FALSE(check_command_access(acl, {"plugin:event|emit", "main", "main", true}));
}

}  // namespace
}  // namespace fw
