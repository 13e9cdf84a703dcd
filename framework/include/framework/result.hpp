#pragma once
// Errors as values: a value or the display text of what went wrong. The texts travel to the
// page unchanged, so they are written for people, not for programs.
#include <expected>
#include <string>
#include <utility>

namespace fw {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace fw
