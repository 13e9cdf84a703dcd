#include <string>
#include <system_error>

#include "os/result.hpp"

namespace os {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace os
