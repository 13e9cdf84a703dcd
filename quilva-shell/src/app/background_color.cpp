#include "app/background_color.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace quilva {
namespace {

// Every character with the Unicode White_Space property, as UTF-8. The page may send the colour
// with a line break or a no-break space around it; other control characters are not blank.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..U+200A
    "\xE2\x80\xA8",                                                                  // U+2028 line separator
    "\xE2\x80\xA9",                                                                  // U+2029 paragraph separator
    "\xE2\x80\xAF",                                                                  // U+202F narrow no-break space
    "\xE2\x81\x9F",                                                                  // U+205F medium mathematical space
    "\xE3\x80\x80",                                                                  // U+3000 ideographic space
};

// Whole encoded characters are matched, so a trim never splits a character: in UTF-8 no
// character's encoding ends inside another's, and a stray byte of broken UTF-8 matches nothing.
std::size_t blank_prefix(std::string_view text) {
  for (std::string_view blank : kWhiteSpace)
    if (text.starts_with(blank)) return blank.size();
  return 0;
}

std::size_t blank_suffix(std::string_view text) {
  for (std::string_view blank : kWhiteSpace)
    if (text.ends_with(blank)) return blank.size();
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = blank_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = blank_suffix(text)) text.remove_suffix(n);
  return text;
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a') + 10U;
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A') + 10U;
  return std::nullopt;
}

}  // namespace

fw::Result<std::uint8_t> parse_hex_byte(std::string_view text, std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  start = std::min(start, end);
  std::string_view digits = text.substr(start, end - start);

  if (digits.empty()) return fw::fail(std::string(kEmptyNumber));
  // A lone sign is not a number; only '+' is a sign for an unsigned value.
  if (digits == "+" || digits == "-") return fw::fail(std::string(kInvalidDigit));
  if (digits.front() == '+') digits.remove_prefix(1);

  unsigned value = 0;
  for (char c : digits) {
    std::optional<unsigned> digit = hex_digit(c);
    if (!digit) return fw::fail(std::string(kInvalidDigit));
    value = value * 16U + *digit;  // stops at the first digit past 0xFF, so never wraps
    if (value > 0xFFU) return fw::fail(std::string(kNumberTooLarge));
  }
  return static_cast<std::uint8_t>(value);
}

fw::Result<fw::Rgba> parse_color(std::string_view text) {
  std::string_view rest = trim_white_space(text);
  while (rest.starts_with('#')) rest.remove_prefix(1);

  // Bytes, not characters: three two-byte letters are six bytes, and are refused here rather
  // than handed to the pair reader.
  const bool all_ascii = std::ranges::all_of(rest, [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
  if (rest.size() != 6 || !all_ascii) return fw::fail(std::string(kInvalidColor));

  auto red = parse_hex_byte(rest, 0, 2);
  if (!red) return fw::fail(std::move(red.error()));
  auto green = parse_hex_byte(rest, 2, 4);
  if (!green) return fw::fail(std::move(green.error()));
  auto blue = parse_hex_byte(rest, 4, 6);
  if (!blue) return fw::fail(std::move(blue.error()));
  return fw::Rgba{*red, *green, *blue, 255};
}

fw::Status set_background(fw::Window& window, std::string_view color) {
  auto rgba = parse_color(color);
  if (!rgba) return fw::fail(std::move(rgba.error()));
  if (auto set = window.set_background_color(*rgba); !set) return set;
  return window.set_webview_background_color(*rgba);
}

}  // namespace quilva
