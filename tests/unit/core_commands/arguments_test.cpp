// The argument check in front of every built-in command: what it lets through untouched and
// the text it gives for each way a page can get the object wrong.
#include <gtest/gtest.h>

#include <string>

#include "arguments.hpp"

namespace {

using fw::Json;
using namespace fw::core;

const ArgSpec kSpec[] = {
    {"path", ArgType::Text},       {"paths", ArgType::Texts, false},   {"flag", ArgType::Boolean, false},
    {"x", ArgType::Number, false}, {"handler", ArgType::Count, false}, {"payload", ArgType::Any, false},
};

TEST(ArgumentCheck, LetsThroughObjectsThatFitWithOrWithoutOptionalFields) {
  const Json fitting[] = {
      Json{{"path", ""}},
      Json{{"path", "a"}, {"paths", Json::array()}},
      Json{{"path", "a"}, {"paths", {"b", "c"}}, {"flag", false}, {"x", -1.5}, {"handler", 0}, {"payload", nullptr}},
      Json{{"path", "a"}, {"x", 7}, {"handler", 18446744073709551615ULL}, {"payload", {{"deep", {1, 2}}}}},
  };
  for (const auto& args : fitting) EXPECT_TRUE(check_arguments("plugin:t|c", args, kSpec).has_value()) << args.dump();
  EXPECT_TRUE(check_arguments("plugin:t|none", Json::object(), {}).has_value());
}

TEST(ArgumentCheck, NamesTheCommandAndTheFieldInEveryRefusal) {
  struct Case {
    const char* what;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"missing", Json{{"paths", {"a"}}}, "plugin:t|c: the argument `path` is missing"},
      {"null for a text", Json{{"path", nullptr}}, "plugin:t|c: the argument `path` must be a text, not null"},
      {"number for a text", Json{{"path", 3}}, "plugin:t|c: the argument `path` must be a text, not a number"},
      {"text for a list", Json{{"path", "a"}, {"paths", "a"}},
       "plugin:t|c: the argument `paths` must be a list of texts, not a text"},
      {"list with a number", Json{{"path", "a"}, {"paths", {"a", 2}}},
       "plugin:t|c: the argument `paths` must be a list of texts, but its item 1 is a number"},
      {"text for a boolean", Json{{"path", "a"}, {"flag", "true"}},
       "plugin:t|c: the argument `flag` must be true or false, not a text"},
      {"text for a number", Json{{"path", "a"}, {"x", "1"}},
       "plugin:t|c: the argument `x` must be a number, not a text"},
      {"negative count", Json{{"path", "a"}, {"handler", -1}},
       "plugin:t|c: the argument `handler` must be a whole number of zero or more, not a number"},
      {"fractional count", Json{{"path", "a"}, {"handler", 1.5}},
       "plugin:t|c: the argument `handler` must be a whole number of zero or more, not a number"},
      {"extra field", Json{{"path", "a"}, {"Path", "b"}}, "plugin:t|c: there is no argument `Path`"},
      {"extra before missing", Json{{"label", "main"}}, "plugin:t|c: there is no argument `label`"},
      {"a list", Json::array({"a"}), "plugin:t|c: the arguments must be an object, not a list"},
      {"a text", Json("a"), "plugin:t|c: the arguments must be an object, not a text"},
      {"null", Json(nullptr), "plugin:t|c: the arguments must be an object, not null"},
  };
  for (const auto& c : cases) {
    auto checked = check_arguments("plugin:t|c", c.args, kSpec);
    ASSERT_FALSE(checked.has_value()) << c.what;
    EXPECT_EQ(checked.error(), c.text) << c.what;
  }
}

TEST(ArgumentCheck, ACommandWithoutArgumentsRefusesAnyField) {
  auto checked = check_arguments("plugin:app|name", Json{{"label", "main"}}, {});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "plugin:app|name: there is no argument `label`");
}

}  // namespace
