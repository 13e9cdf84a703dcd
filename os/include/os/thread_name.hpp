#pragma once
// Names the calling thread as debuggers and /proc show it. Names longer than 15 bytes are cut.
#include <string_view>

namespace os {

void name_current_thread(std::string_view name) noexcept;

}  // namespace os
