#pragma once
// One HTTPS GET with libcurl: https only (redirects included), the peer's certificate and
// name verified, time limits, and the body handed over chunk by chunk as it arrives.
//
// Thread: any; each call has its own connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace fw::plugins::update_detail {

struct HttpsOptions {
  std::optional<std::filesystem::path> ca_file;  // trusted instead of the system's authorities
  std::string user_agent;
  std::string accept;
  std::chrono::seconds connect_timeout{30};
  // 0: none. The whole request, however slowly its bytes keep coming.
  std::chrono::milliseconds total_timeout{0};
  // A transfer that moves no byte for this long is given up.
  std::chrono::seconds stall_timeout{60};
  // 0: none. A longer announced length fails at once; a longer body fails when it gets there.
  std::uint64_t max_body_bytes = 0;
  // 0: the body goes to the sink piece by piece as the network delivers it (16 KiB at most).
  // Otherwise in chunks of up to this many bytes, each handed over once it is full, once
  // `chunk_age` has passed since its first byte came (also while nothing more comes), or at
  // the end of the transfer.
  std::size_t chunk_bytes = 0;
  std::chrono::milliseconds chunk_age{0};
};

// Receives each chunk of a 2xx answer's body, in order, with the length the answer announced,
// if any. An error stops the transfer and becomes the call's error. What arrived before a
// transfer broke off is still handed over before the call fails, unless the sink refused.
using BodySink = std::function<Status(std::string_view chunk, std::optional<std::uint64_t> announced)>;

// Fails unless `url` is https, the answer's status is 200 to 299 and the whole body arrived.
[[nodiscard]] Status https_get(const std::string& url, const HttpsOptions& options, const BodySink& sink);

}  // namespace fw::plugins::update_detail
