/*
 * Checks how colour text is parsed, how one hex byte is read from a range, and how set_background
 * applies a colour to a fake window. Parameterised tables pair each input with either the expected
 * value or the exact rejection text. The SetBackground fixture seeds the window and web view with
 * distinct colours, so each failure case can show which of the two changed. The fake window
 * records the names of its calls and can be told to fail a named call.
 */
#include "app/background_color.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "framework/testing/fake_window.hpp"

namespace quilva {
namespace {

using fw::Rgba;

struct ColorCase {
  const char* label;
  std::string text;
  // The variant chooses which branch of the check runs: a colour means success is expected, text
  // means that exact rejection.
  std::variant<Rgba, std::string_view> expected;  // the colour, or the rejection text
};

// Lets gtest print the case label in failure messages instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const ColorCase& c) { return out << c.label; }

class ParseColor : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ParseColor, GivesTheColourOrTheRejectionText) {
  const ColorCase& c = GetParam();
  const auto parsed = parse_color(c.text);
  // get_if returns null when the variant holds the rejection text, which sends the case to the
  // rejection branch.
  if (const auto* colour = std::get_if<Rgba>(&c.expected)) {
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, *colour);
  } else {
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), std::get<std::string_view>(c.expected));
  }
}

// Hex 06, 0D and 09 are 6, 13 and 9.
constexpr Rgba kSignIn{6, 13, 9, 255};

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseColor,
    ::testing::Values(
        // Accepted forms.
        ColorCase{"sign-in colour", "#060D09", kSignIn},
        ColorCase{"dashboard colour", "#F4F7F4", Rgba{244, 247, 244, 255}},
        ColorCase{"lower case without hash", "060d09", kSignIn},
        ColorCase{"mixed case", "aBcDeF", Rgba{171, 205, 239, 255}},
        ColorCase{"several leading hashes", "###060D09", kSignIn},
        ColorCase{"ascii blanks around", " \t\n\v\f\r#060D09\r\n\t ", kSignIn},
        ColorCase{"unicode blanks around", "\u00A0\u3000\u2007#060D09\u2028\u0085\u205F", kSignIn},
        ColorCase{"blanks before the hashes", "\u1680##060D09\u202F", kSignIn},
        ColorCase{"plus signs in every pair", "#+F+F+F", Rgba{15, 15, 15, 255}},
        // Wrong length, counted in bytes after trimming and removing the hashes.
        ColorCase{"five digits", "#12345", kInvalidColor}, ColorCase{"seven digits", "#1234567", kInvalidColor},
        ColorCase{"eight digits with alpha", "#060D09FF", kInvalidColor},
        ColorCase{"three-digit short form", "#abc", kInvalidColor}, ColorCase{"colour name", "red", kInvalidColor},
        ColorCase{"functional notation", "rgb(6,13,9)", kInvalidColor}, ColorCase{"empty", "", kInvalidColor},
        ColorCase{"blanks only", " \t\u3000\n", kInvalidColor}, ColorCase{"hashes only", "###", kInvalidColor},
        ColorCase{"blank after the hash stays", "# 060D09", kInvalidColor},
        ColorCase{"trailing hash", "#060D09#", kInvalidColor},
        ColorCase{"other control characters are not blank", "\x01#060D09", kInvalidColor},
        ColorCase{"zero-width space is not blank", "\u200B060D09", kInvalidColor},
        ColorCase{"mongolian vowel separator is not blank", "060D09\u180E", kInvalidColor},
        ColorCase{"three two-byte letters are six bytes", "\u00E9\u00E9\u00E9", kInvalidColor},
        ColorCase{"non-ascii among ascii", "#06\u00E909", kInvalidColor},
        // Six ASCII bytes: the pairs decide.
        ColorCase{"six-letter name", "orange", kInvalidDigit}, ColorCase{"letter past f", "#06G009", kInvalidDigit},
        ColorCase{"blank inside a pair", "06 D09", kInvalidDigit},
        ColorCase{"minus is never a sign", "#-F0000", kInvalidDigit},
        ColorCase{"plus after the digit", "#F+0000", kInvalidDigit},
        ColorCase{"two plus signs", "#++0000", kInvalidDigit}, ColorCase{"hex prefix", "0x0D09", kInvalidDigit},
        ColorCase{"bad last pair", "#060DZ9", kInvalidDigit}));

struct HexCase {
  const char* label;
  std::string text;
  // start and end bound the range of text that is read, end exclusive.
  std::size_t start;
  std::size_t end;
  std::variant<unsigned, std::string_view> expected;
};

std::ostream& operator<<(std::ostream& out, const HexCase& c) { return out << c.label; }

class ParseHexByte : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexByte, ReadsTheRangeAsAnUnsignedBase16Number) {
  const HexCase& c = GetParam();
  const auto parsed = parse_hex_byte(c.text, c.start, c.end);
  if (const auto* value = std::get_if<unsigned>(&c.expected)) {
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, *value);
  } else {
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), std::get<std::string_view>(c.expected));
  }
}

// "FG0" reports the bad digit rather than an overflow, so the digit error comes first. An end past
// the text is clamped: "0F" from 1 to 9 reads "F", which is 15. A start past the end reads nothing
// and gives kEmptyNumber.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexByte,
    ::testing::Values(HexCase{"middle pair", "060D09", 2, 4, 13U}, HexCase{"top value", "ff", 0, 2, 255U},
                      HexCase{"plus and one digit", "+F", 0, 2, 15U}, HexCase{"leading zeros", "00FF", 0, 4, 255U},
                      HexCase{"lone plus", "+", 0, 1, kInvalidDigit}, HexCase{"lone minus", "-", 0, 1, kInvalidDigit},
                      HexCase{"empty range", "FF", 1, 1, kEmptyNumber},
                      HexCase{"past 8 bits", "100", 0, 3, kNumberTooLarge},
                      HexCase{"bad digit before an overflow", "FG0", 0, 3, kInvalidDigit},
                      HexCase{"range past the end reads what is there", "0F", 1, 9, 15U},
                      HexCase{"start past the end", "0F", 5, 9, kEmptyNumber}));

class SetBackground : public ::testing::Test {
 protected:
  fw::testing::FakeWindow window;
  const Rgba old_window{1, 1, 1, 255};
  const Rgba old_webview{2, 2, 2, 255};
  // Both backgrounds start out set and different from every colour under test, so a leftover old
  // value shows that a step was skipped.
  void SetUp() override {
    window.window_background = old_window;
    window.webview_background = old_webview;
  }
};

TEST_F(SetBackground, SetsTheWindowThenItsWebViewToTheOpaqueColour) {
  ASSERT_TRUE(set_background(window, "#F4F7F4"));
  const Rgba expected{244, 247, 244, 255};
  EXPECT_EQ(window.window_background, expected);
  EXPECT_EQ(window.webview_background, expected);
  // The window is set before its web view, and no other call is made.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_background_color", "set_webview_background_color"}));
}

TEST_F(SetBackground, ChangesNothingForATextThatIsNotAColour) {
  const auto result = set_background(window, "#abc");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInvalidColor);
  // A rejected text reaches no window call at all.
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(SetBackground, StopsAtAFailingWindowAndLeavesTheWebViewUntouched) {
  window.fail_with("set_background_color", "window gone");
  const auto result = set_background(window, "#060D09");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "window gone");
  EXPECT_EQ(window.window_background, old_window);
  EXPECT_EQ(window.webview_background, old_webview);
  // When the window call fails, neither colour changes and the web view is never asked.
  EXPECT_EQ(window.count("set_webview_background_color"), 0U);
}

TEST_F(SetBackground, KeepsTheWindowsNewColourWhenTheWebViewFails) {
  window.fail_with("set_webview_background_color", "web view gone");
  const auto result = set_background(window, "#060D09");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "web view gone");
  EXPECT_EQ(window.window_background, kSignIn);
  // Nothing is rolled back: the window keeps the new colour while the web view keeps its old one.
  EXPECT_EQ(window.webview_background, old_webview);
}

}  // namespace
}  // namespace quilva
