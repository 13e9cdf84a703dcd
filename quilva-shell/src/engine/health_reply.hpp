#pragma once
// How the health probe judges what the engine answered. Pure, for any thread.
#include <string_view>

namespace quilva {

// Whether the bytes an attempt read make a successful health reply: valid UTF-8 throughout,
// and a first line (up to the first LF, without a CR before it) whose first word begins with
// "HTTP/" and whose second word is exactly "200", words being split at Unicode white space.
// Reason phrase, headers and body do not count otherwise. Bytes that are not UTF-8 count as
// an empty reply, which fails.
[[nodiscard]] bool health_reply_succeeds(std::string_view reply);

}  // namespace quilva
