// Feeds arbitrary bytes to the health reply judge. Besides crashes and undefined behaviour it
// checks properties the probe relies on: a byte that is never UTF-8 anywhere spoils any reply,
// what follows a successful first line does not matter while it is UTF-8, and leaving out a
// character cut at the end of a reading drops at most three bytes of the end, and none of a
// reply that succeeds as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/health_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const bool succeeds = quilva::health_reply_succeeds(reply);

  if (succeeds && quilva::health_reply_succeeds(reply + "\xff")) std::abort();

  // A successful reply is valid throughout, so its first line with any other valid rest
  // succeeds as well.
  const std::string_view first_line = std::string_view(reply).substr(0, reply.find('\n'));
  if (succeeds && !quilva::health_reply_succeeds(std::string(first_line) + "\nX-Other: v\r\n\r\n{}")) std::abort();

  const std::string_view kept = quilva::without_cut_character(reply);
  if (kept.size() > reply.size() || reply.size() - kept.size() > 3 || reply.compare(0, kept.size(), kept) != 0)
    std::abort();
  if (succeeds && kept.size() != reply.size()) std::abort();
  return 0;
}
