#pragma once
// A process's id as the system numbers it, in a type of our own so that a header naming one
// needs no system header.
#include <cstdint>

namespace os {

// Wide enough for the ids of every system we build for (a signed 32-bit id on Linux, an unsigned
// 32-bit one on Windows). Not a handle: an id may be reused once its process has been waited for.
using ProcessId = std::int64_t;

}  // namespace os
