#pragma once
// The engine health probe: asks the engine's health endpoint over a plain TCP connection until
// it answers with status 200, then publishes the engine base URL and reports "ready"; after its
// deadline it reports "failed". A probe whose start a newer start has overtaken does nothing.
//
// Thread: one probe thread per start, detached; several may be alive after quick restarts.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/app_handle.hpp"

namespace quilva {

// Sent on every attempt. The engine is asked to close the connection, so the reply is read to
// its end; there is no HTTP client and no keep-alive.
inline constexpr std::string_view kEngineHealthRequest =
    "GET /api/health HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\n"
    "Connection: close\r\n"
    "\r\n";
static_assert(kEngineHealthRequest.size() == 64);

// "http://127.0.0.1:" and the port in decimal.
[[nodiscard]] std::string engine_base_url_for(std::uint16_t port);

// The body of a probe thread for the start that produced `generation`, on `port`.
void probe_engine_health(fw::AppHandle app, std::uint64_t generation, std::uint16_t port);

}  // namespace quilva
