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

// `reply` without a character that the end of the reading cut in two: the start of a UTF-8
// sequence that is well-formed as far as it goes but lacks its last bytes. For a reply the
// probe stopped reading itself (at its size or time limit), where the engine is not to blame
// for the cut; anything else comes back whole.
[[nodiscard]] std::string_view without_cut_character(std::string_view reply);

}  // namespace quilva
