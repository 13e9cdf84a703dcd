#pragma once
// The engine supervisor's shared record: one instance for the life of the process, managed by
// the application and found by every engine operation through the managed-state lookup.
//
// Thread: shared by the main thread (start, stop, shutdown, the engine commands), the probe
// threads, the one watchdog thread and the one thread that gives up on calls of
// `engine_base_url` at their deadlines. The members are grouped below by how they may be
// reached. Each lock is held only for a look, a replacement or a take (stop_engine keeps
// `child` through the kill and the wait, so the watchdog never sees an engine the shell ends),
// never two at a time and never across a network request. The probe's "ready" is the one
// event emitted under a lock (the URL's); see health_probe.cpp.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine_url.hpp"
#include "framework/detail/locked.hpp"
#include "os/process.hpp"
#include "os/wake_bell.hpp"

namespace quilva {

// How long the probe keeps trying, from its start, before it reports "failed".
inline constexpr std::chrono::milliseconds kHealthProbeDeadline = std::chrono::seconds(90);
// Pause after every failed probe attempt; the first attempt starts at once.
inline constexpr std::chrono::milliseconds kHealthProbeRetryDelay = std::chrono::milliseconds(250);
// Limit of the TCP connect of one probe attempt.
inline constexpr std::chrono::milliseconds kHealthProbeConnectTimeout = std::chrono::milliseconds(300);
// Receive time-out on a probe attempt's socket.
inline constexpr std::chrono::milliseconds kHealthProbeReadTimeout = std::chrono::milliseconds(500);
// Longest time one probe attempt may take, from its connect to the end of its reading: an
// engine that never pauses would otherwise keep one attempt going past the probe's deadline.
inline constexpr std::chrono::milliseconds kHealthProbeAttemptLimit = std::chrono::seconds(2);
// Most bytes of a reply one probe attempt reads; the status line is near the start, and an
// engine that sends without end must not make the shell keep what it sends.
inline constexpr std::size_t kHealthProbeReplyLimit = 16 * 1024;
// Longest time between two looks of the watchdog where the system cannot wake it when the
// engine ends (no process handle to sleep on); elsewhere it looks only when woken.
inline constexpr std::chrono::milliseconds kWatchdogPeriod = std::chrono::seconds(1);
// Longest wait of `engine_base_url` for the engine base URL.
inline constexpr std::chrono::milliseconds kEngineUrlWait = std::chrono::seconds(90);

// Every timing and limit of the supervisor in one place, so tests can run it with short ones. Set before
// the first start; read-only afterwards.
struct EngineTimings {
  std::chrono::milliseconds health_probe_deadline = kHealthProbeDeadline;
  std::chrono::milliseconds health_probe_retry_delay = kHealthProbeRetryDelay;
  std::chrono::milliseconds health_probe_connect_timeout = kHealthProbeConnectTimeout;
  std::chrono::milliseconds health_probe_read_timeout = kHealthProbeReadTimeout;
  std::chrono::milliseconds health_probe_attempt_limit = kHealthProbeAttemptLimit;
  std::size_t health_probe_reply_limit = kHealthProbeReplyLimit;
  std::chrono::milliseconds watchdog_period = kWatchdogPeriod;
  std::chrono::milliseconds engine_url_wait = kEngineUrlWait;
};

// The engine process of a successful launch.
struct EngineProcess {
  os::ChildProcess process;
  std::uint64_t generation = 0;  // the start that launched it
};

struct EngineState {
  // ---- Set on the main thread before the first start; only read afterwards, by any thread.
  EngineTimings timings;

  // ---- Any thread, under the URL's own lock. Every change settles the calls waiting for it.
  EngineUrlRecord url;

  // ---- Any thread, under the record's own lock (never held together with the URL's).
  // The engine process of the last successful launch, until it is stopped or seen to end.
  fw::detail::Locked<std::optional<EngineProcess>> child;

  // ---- Any thread, without a lock (sequentially consistent atomics).
  // Starts that got past the port reservation; a probe acts only while this still equals the
  // value its own start produced.
  std::atomic<std::uint64_t> generation{0};
  // True from the moment a watchdog thread is being started until that thread ends.
  std::atomic<bool> watchdog_running{false};
  // Set when the application closes or exits; makes the watchdog end.
  std::atomic<bool> stopping{false};

  // ---- Any thread. Rung after every change to `child` and every setting of `stopping`, so
  // the watchdog sleeps between them and the end of the engine process.
  os::WakeBell watchdog_bell;
};

// The stored engine base URL, if any.
[[nodiscard]] inline std::optional<std::string> stored_base_url(EngineState& state) {
  return state.url.read([](const EngineUrl& url) { return url.base_url; });
}

// Whether an engine process is recorded.
[[nodiscard]] inline bool engine_recorded(EngineState& state) {
  return state.child.with_locked([](const std::optional<EngineProcess>& child) { return child.has_value(); });
}

}  // namespace quilva
