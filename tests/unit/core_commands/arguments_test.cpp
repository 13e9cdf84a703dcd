// The argument check in front of every built-in command: what it lets through untouched and
// the text it gives for each way a page can get the object wrong.
#include <gtest/gtest.h>

#include <string>

#include "arguments.hpp"

namespace {

using fw::Json;
using namespace fw::core;

// Fields given a third value of false may be left out; "path" has none, and the missing case shows
// it is required.
const ArgSpec kSpec[] = {
    {"path", ArgType::Text},       {"paths", ArgType::Texts, false},   {"flag", ArgType::Boolean, false},
    {"x", ArgType::Number, false}, {"handler", ArgType::Count, false}, {"payload", ArgType::Any, false},
};

TEST(ArgumentCheck, LetsThroughObjectsThatFitWithOrWithoutOptionalFields) {
  // An empty text still counts as a text, Number takes negative fractions, Count takes the largest
  // 64-bit value, and Any takes null or nested values.
  const Json fitting[] = {
      Json{{"path", ""}},
      Json{{"path", "a"}, {"paths", Json::array()}},
      Json{{"path", "a"}, {"paths", {"b", "c"}}, {"flag", false}, {"x", -1.5}, {"handler", 0}, {"payload", nullptr}},
      Json{{"path", "a"}, {"x", 7}, {"handler", 18446744073709551615ULL}, {"payload", {{"deep", {1, 2}}}}},
  };
  for (const auto& args : fitting) EXPECT_TRUE(check_arguments("plugin:t|c", args, kSpec).has_value()) << args.dump();
  // An empty object passes an empty spec.
  EXPECT_TRUE(check_arguments("plugin:t|none", Json::object(), {}).has_value());
}

TEST(ArgumentCheck, NamesTheCommandAndTheFieldInEveryRefusal) {
  struct Case {
    const char* what;
    Json args;
    const char* text;
  };
  // Refusals read "<command>: ..." and end by naming the JSON type that was sent, not its value.
  // The "label" case shows an unknown field is reported before a missing required one, and "Path"
  // shows field names match exactly, letter case included.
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

// The fields of the sets that make objects for a page: an object's number, raw bytes, and
// settings a page clears by sending null.
TEST(ArgumentCheck, ChecksResourceNumbersBytesAndTakesNullAsLeftOutWhereAFieldAllowsIt) {
  // optional_field fields accept null as if they were left out; "rgba" may be left out but is not
  // shown taking null.
  const ArgSpec fields[] = {{"rid", ArgType::Resource},
                            {"rgba", ArgType::Bytes, false},
                            optional_field("icon", ArgType::Resource),
                            optional_field("at", ArgType::Object),
                            optional_field("items", ArgType::List)};
  const Json fitting[] = {
      Json{{"rid", 1}},
      Json{{"rid", (1ULL << 53) - 1}, {"rgba", {0, 255}}, {"icon", nullptr}, {"at", nullptr}, {"items", nullptr}},
      Json{{"rid", 2}, {"rgba", Json::array()}, {"icon", 3}, {"at", {{"x", 1}}}, {"items", {1, "a"}}},
  };
  for (const auto& args : fitting) EXPECT_TRUE(check_arguments("plugin:t|c", args, fields).has_value()) << args.dump();

  struct Case {
    const char* what;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"number 0", Json{{"rid", 0}},
       "plugin:t|c: the argument `rid` must be a resource id (a whole number from 1 below 2^53), not 0"},
      {"number past what a page holds exactly", Json{{"rid", 1ULL << 53}},
       "plugin:t|c: the argument `rid` must be a resource id (a whole number from 1 below 2^53), not 9007199254740992"},
      {"number as a text", Json{{"rid", "1"}},
       "plugin:t|c: the argument `rid` must be a resource id (a whole number from 1 below 2^53), not a text"},
      {"null where null is no choice", Json{{"rid", nullptr}},
       "plugin:t|c: the argument `rid` must be a resource id (a whole number from 1 below 2^53), not null"},
      {"a byte above 255", Json{{"rid", 1}, {"rgba", {1, 256}}},
       "plugin:t|c: the argument `rgba` must be a list of bytes (whole numbers from 0 to 255), but its item 1 is 256"},
      {"a negative byte", Json{{"rid", 1}, {"rgba", {-1}}},
       "plugin:t|c: the argument `rgba` must be a list of bytes (whole numbers from 0 to 255), but its item 0 is -1"},
      {"a byte as a text", Json{{"rid", 1}, {"rgba", {"1"}}},
       "plugin:t|c: the argument `rgba` must be a list of bytes (whole numbers from 0 to 255), but its item 0 is a "
       "text"},
      {"bytes as a text", Json{{"rid", 1}, {"rgba", "IMG"}},
       "plugin:t|c: the argument `rgba` must be a list of bytes (whole numbers from 0 to 255), not a text"},
      {"a list for an object", Json{{"rid", 1}, {"at", {1, 2}}},
       "plugin:t|c: the argument `at` must be an object, not a list"},
      {"an object for a list", Json{{"rid", 1}, {"items", {{"kind", "menu"}}}},
       "plugin:t|c: the argument `items` must be a list, not an object"},
  };
  for (const auto& c : cases) {
    auto checked = check_arguments("plugin:t|c", c.args, fields);
    ASSERT_FALSE(checked.has_value()) << c.what;
    EXPECT_EQ(checked.error(), c.text) << c.what;
  }
  // field_word adds "?" for a field that may be left out and " or null" for one made with
  // optional_field.
  EXPECT_EQ(field_word(fields[0]), "resource");
  EXPECT_EQ(field_word(fields[1]), "bytes?");
  EXPECT_EQ(field_word(fields[2]), "resource or null?");
}

TEST(ArgumentCheck, ACommandWithoutArgumentsRefusesAnyField) {
  // An empty spec refuses any field, and the message names the command it was sent to.
  auto checked = check_arguments("plugin:app|name", Json{{"label", "main"}}, {});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "plugin:app|name: there is no argument `label`");
}

}  // namespace
