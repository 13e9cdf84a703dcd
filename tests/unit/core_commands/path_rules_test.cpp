// Path texts by POSIX rules: each rule against the cases where naive string handling goes
// wrong (repeated and trailing separators, "..", the root, dot files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_rules.hpp"

namespace {

using namespace fw::core;

// One input text and the exact output the rule must give.
struct OneCase {
  const char* in;
  const char* out;
};

// Cases: repeated separators collapse, "." goes, and "name/.." cancels by text alone. A ".." above
// the root vanishes ("/.." gives "/"), but a leading ".." in a relative path stays. A relative
// path that cancels fully becomes ".", and a trailing slash survives, so "a/../" gives "./".
TEST(PathRules, NormalizeUndoesDotsByTextAndKeepsWhatSaysFolder) {
  const OneCase cases[] = {
      {"/a//b/./c", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/b/../../..", ".."},
      {"./", "./"},
      {"a/b/", "a/b/"},
      {"a/..", "."},
      {"a/../", "./"},
      {"//", "/"},
      {"///a", "/a"},
      {".", "."},
      {"", "."},
      {"a/./b/.", "a/b"},
      {"/a/b/..", "/a"},
      {"..a/b..", "..a/b.."},
      {"a b/ñ/../c", "a b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::normalize(c.in), c.out) << c.in;
}

// Both ignore trailing and doubled separators ("/usr//lib//" gives "/usr" and "lib"). The root
// alone gives "/" for both, and a single name has dirname ".".
TEST(PathRules, DirnameAndBasenameAgreeWithTheShellTools) {
  struct Case {
    const char* path;
    const char* dirname;
    const char* basename;
  };
  const Case cases[] = {
      {"/usr/lib", "/usr", "lib"},
      {"/usr/lib/", "/usr", "lib"},
      {"/usr//lib//", "/usr", "lib"},
      {"usr", ".", "usr"},
      {"usr/", ".", "usr"},
      {"/", "/", "/"},
      {"//", "/", "/"},
      {"/usr", "/", "usr"},
      {"a//b", "a", "b"},
      {".", ".", "."},
      {"..", ".", ".."},
      {"/a/b/c.txt", "/a/b", "c.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(paths::basename(c.path), c.basename) << c.path;
  }
}

// The suffix is plain text, not an extension ("txt" leaves "c."). It is removed only when it is a
// proper tail, so "/a/.txt" keeps ".txt", and a trailing slash is dropped before matching.
TEST(PathRules, BasenameTakesOffASuffixOnlyWhenSomethingIsLeft) {
  EXPECT_EQ(paths::basename("/a/c.txt", ".txt"), "c");
  EXPECT_EQ(paths::basename("/a/c.txt/", ".txt"), "c");
  EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");
  EXPECT_EQ(paths::basename("/a/c.txt", ".md"), "c.txt");
  EXPECT_EQ(paths::basename("/a/c.txt", "txt"), "c.");
}

// Trailing slashes are dropped and only the last name counts. A dot at the very start of that name
// is not an extension: ".profile" gives "" but ".a.b" gives ".b". ".." gives "" and "a." gives
// ".".
TEST(PathRules, ExtnameIsTheLastDotOfTheLastNameExceptALeadingOne) {
  const OneCase cases[] = {
      {"a.txt", ".txt"}, {"/x/a.tar.gz", ".gz"}, {".profile", ""}, {"/x/.profile", ""}, {"a", ""},
      {"a.", "."},       {"a.b/c", ""},          {"a/b.c/", ".c"}, {"..", ""},          {".a.b", ".b"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::extname(c.in), c.out) << c.in;
}

// Empty pieces are skipped, and a later piece's leading slash does not restart the path ("a" and
// "/b" give "a/b"). The result is normalized, and the last piece's trailing slash is kept.
TEST(PathRules, JoinPutsOneSeparatorBetweenPiecesAndNormalizes) {
  struct Case {
    std::vector<std::string> pieces;
    const char* out;
  };
  const Case cases[] = {
      {{"a", "b"}, "a/b"},   {{"a/", "/b"}, "a/b"}, {{"/a", "b", "../c"}, "/a/c"}, {{"a", "/b"}, "a/b"},
      {{"a", "b/"}, "a/b/"}, {{"..", "a"}, "../a"}, {{"a", "", "b"}, "a/b"},       {{"/"}, "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::join(c.pieces), c.out) << testing::PrintToString(c.pieces);
}

// Pieces are read back to the last absolute one, otherwise the current folder is prefixed. The
// result is normalized with any trailing slash dropped, and ".." stops at the root, so four of
// them from /work/here give "/".
TEST(PathRules, ResolveStartsAtTheLastAbsolutePieceOrTheCurrentFolder) {
  struct Case {
    std::vector<std::string> pieces;
    const char* out;
  };
  const Case cases[] = {
      {{"a", "b"}, "/work/here/a/b"},
      {{"/x", "y"}, "/x/y"},
      {{"/x", "/y", "z"}, "/y/z"},
      {{"a", "/y", "../z/"}, "/z"},
      {{".."}, "/work"},
      {{"../../../.."}, "/"},
      {{"/"}, "/"},
      {{"a/"}, "/work/here/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths::resolve(c.pieces, "/work/here"), c.out) << testing::PrintToString(c.pieces);
}

// Only a leading "/" counts as absolute, so "~/a" and a drive-letter path are relative, and so is
// the empty text.
TEST(PathRules, OnlyALeadingSlashMakesAPathAbsolute) {
  EXPECT_TRUE(paths::is_absolute("/"));
  EXPECT_TRUE(paths::is_absolute("//a"));
  EXPECT_FALSE(paths::is_absolute("a/b"));
  EXPECT_FALSE(paths::is_absolute("./a"));
  EXPECT_FALSE(paths::is_absolute("~/a"));
  EXPECT_FALSE(paths::is_absolute(""));
  EXPECT_FALSE(paths::is_absolute("C:\\a"));
}

}  // namespace
