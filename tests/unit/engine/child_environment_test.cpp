/*
 * Tests os::child_environment, which builds a child process's environment from an inherited,
 * null-terminated array of `NAME=value` entries and a list of variables to add. The cases show
 * three rules: inherited entries keep their order, and the added ones follow in their given order.
 * An inherited entry whose name exactly equals an added one is dropped. A null inherited array
 * yields only the added variables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/process.hpp"

namespace {

// Turns plain strings into the null-terminated `char*` array that the function takes in place of
// `environ`; `inherited` is a by-value copy, so the pointers stay valid for the whole call.
std::vector<std::string> environment_of(std::vector<std::string> inherited, const std::vector<os::EnvVar>& added) {
  std::vector<char*> pointers;
  for (auto& entry : inherited) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return os::child_environment(pointers.data(), added);
}

const std::vector<os::EnvVar> kAdded = {{"QUILVA_ENGINE_ONLY", "1"}, {"QUILVA_ENGINE_PORT", "40001"}};

TEST(ChildEnvironment, KeepsTheInheritedVariablesAndAppendsTheAddedOnesInOrder) {
  EXPECT_EQ(environment_of({"HOME=/home/ana", "LANG=es_AR.UTF-8"}, kAdded),
            (std::vector<std::string>{"HOME=/home/ana", "LANG=es_AR.UTF-8", "QUILVA_ENGINE_ONLY=1",
                                      "QUILVA_ENGINE_PORT=40001"}));
}

// Names are matched up to the `=`, so `QUILVA_ENGINE_PORTS` and `QUILVA_ENGINE` survive, as does
// `ODD_ENTRY`, which has no `=`; `QUILVA_ENGINE_PORT=9` leaves its place, and the added value
// appears at the end.
TEST(ChildEnvironment, ReplacesAnInheritedVariableOfTheSameNameAndNoOther) {
  EXPECT_EQ(environment_of({"QUILVA_ENGINE_PORT=9", "QUILVA_ENGINE_PORTS=x", "QUILVA_ENGINE=y", "ODD_ENTRY"}, kAdded),
            (std::vector<std::string>{"QUILVA_ENGINE_PORTS=x", "QUILVA_ENGINE=y", "ODD_ENTRY", "QUILVA_ENGINE_ONLY=1",
                                      "QUILVA_ENGINE_PORT=40001"}));
}

// A null array, as opposed to an empty one, is accepted and counts as nothing inherited.
TEST(ChildEnvironment, WithNothingInheritedHoldsOnlyTheAddedVariables) {
  EXPECT_EQ(os::child_environment(nullptr, kAdded),
            (std::vector<std::string>{"QUILVA_ENGINE_ONLY=1", "QUILVA_ENGINE_PORT=40001"}));
}

}  // namespace
