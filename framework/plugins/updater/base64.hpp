#pragma once
// Strict base64 (standard alphabet) for keys and signatures that arrive from outside.
#include <optional>
#include <string>
#include <string_view>

namespace fw::plugins::update_detail {

// The bytes of `text`, or none when it is not canonical base64: only the standard alphabet,
// padding optional but correct when present, no white space, unused bits zero.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

}  // namespace fw::plugins::update_detail
