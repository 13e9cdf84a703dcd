// libFuzzer target for the colour text of `set_background`, which comes straight from the page.
// Builds with background_color.cpp alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/background_color.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto colour = quilva::parse_color(text);

  if (!colour) {
    // Only the parser's own two texts may come out of a colour.
    if (colour.error() != quilva::kInvalidColor && colour.error() != quilva::kInvalidDigit) __builtin_trap();
    return 0;
  }
  if (colour->a != 255) __builtin_trap();

  // What was accepted reads back the same when written in the page's own form.
  char canonical[8];
  std::snprintf(canonical, sizeof canonical, "#%02X%02X%02X", colour->r, colour->g, colour->b);
  const auto again = quilva::parse_color(canonical);
  if (!again || *again != *colour) __builtin_trap();
  return 0;
}
