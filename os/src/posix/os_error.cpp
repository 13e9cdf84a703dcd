/*
 * Formats an errno value as the system's message plus " (os error N)", with an optional "what: "
 * prefix before it.
 */
#include <string>
#include <string_view>
#include <system_error>

#include "os/result.hpp"

namespace os {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(std::string_view what, int error_number) {
  std::string text(what);
  text += ": ";
  text += os_error_text(error_number);
  return text;
}

}  // namespace os
