/*
 * Checks that parse_semantic_version splits "major.minor.patch" into three numbers with an
 * optional pre-release after '-' and build after '+', and that it returns an empty result for
 * malformed text.
 */
#include <gtest/gtest.h>

#include "framework/context.hpp"

namespace fw {
namespace {

TEST(SemanticVersion, ParsesTheThreeNumbersAndTheOptionalParts) {
  auto plain = parse_semantic_version("0.1.10");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->major, 0u);
  EXPECT_EQ(plain->minor, 1u);
  EXPECT_EQ(plain->patch, 10u);
  EXPECT_TRUE(plain->pre_release.empty());
  EXPECT_TRUE(plain->build.empty());

  auto full = parse_semantic_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build.5");
}

TEST(SemanticVersion, RejectsMalformedTexts) {
  // Each text breaks one rule: a missing or extra number, a leading zero, a letter or empty part,
  // an empty or zero-led pre-release or build, a sign or space outside, or a number too large to
  // hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "1.2.3-01",
                           "-1.2.3", "1.2.3-a..b", " 1.2.3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace fw
