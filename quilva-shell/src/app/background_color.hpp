#pragma once
// The `set_background` command: the page hands the window an opaque colour as "#RRGGBB", so
// the areas it does not paint (while resizing, before the first frame) match the page.
//
// Thread: set_background runs on the main thread (it touches the window); parse_color and
// parse_hex_byte are pure and may run anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/geometry.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace quilva {

// The page's own mistake in the colour text: wrong length, or a byte that is not ASCII.
inline constexpr std::string_view kInvalidColor = "color inválido";
// The number parser's texts. Only the first one can come out of a colour pair; the others are
// there because parse_hex_byte accepts any range.
inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kEmptyNumber = "cannot parse integer from empty string";
inline constexpr std::string_view kNumberTooLarge = "number too large to fit in target type";

// Reads bytes [start, end) of `text` as an unsigned base-16 number that fits in 8 bits: an
// optional '+', then one or more digits 0-9, a-f, A-F. A '-' is never a sign. A range that
// does not lie inside `text` reads as the bytes that do (so it never reads out of bounds).
[[nodiscard]] fw::Result<std::uint8_t> parse_hex_byte(std::string_view text, std::size_t start, std::size_t end);

// "#RRGGBB" → (r, g, b, 255). Unicode white space around the text and any number of leading
// '#' are accepted; what remains must be six ASCII bytes, read as three pairs.
[[nodiscard]] fw::Result<fw::Rgba> parse_color(std::string_view text);

// Sets the parsed colour on the window, then on its web view, stopping at the first failure
// (a failing web view keeps the window's new colour).
[[nodiscard]] fw::Status set_background(fw::Window& window, std::string_view color);

}  // namespace quilva
