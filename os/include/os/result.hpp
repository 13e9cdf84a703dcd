#pragma once
// Errors as values for the operating-system layer: a value or the system's text of what went
// wrong ("program not found", "Connection refused (os error 111)"). The type is the same as
// the framework's, so the texts pass through the program unchanged.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace os {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// The system's message for an errno value, with the number: "Permission denied (os error 13)".
[[nodiscard]] std::string os_error_text(int error_number);
// The same after what was being done: "cannot open the lock: Permission denied (os error 13)".
[[nodiscard]] std::string os_error_text(std::string_view what, int error_number);

}  // namespace os
