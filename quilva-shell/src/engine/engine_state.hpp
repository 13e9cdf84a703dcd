#pragma once
// The engine supervisor's shared record: one instance for the life of the process, managed by
// the application and found by every engine operation through the managed-state lookup.
//
// Thread: shared by the main thread (start, stop, shutdown, the engine commands), the probe
// threads and the one watchdog thread. Each lock is held only for a read, a replacement or a
// take — except that stop_engine keeps `child` through the kill and the wait, so the watchdog
// never sees an engine the shell ends — and never two at a time, never while an event is
// emitted, never across a network request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "os/process.hpp"

namespace quilva {

// How long the probe keeps trying, from its start, before it reports "failed".
inline constexpr std::chrono::milliseconds kHealthProbeDeadline = std::chrono::seconds(90);
// Pause after every failed probe attempt; the first attempt starts at once.
inline constexpr std::chrono::milliseconds kHealthProbeRetryDelay = std::chrono::milliseconds(250);
// Limit of the TCP connect of one probe attempt.
inline constexpr std::chrono::milliseconds kHealthProbeConnectTimeout = std::chrono::milliseconds(300);
// Receive time-out on a probe attempt's socket.
inline constexpr std::chrono::milliseconds kHealthProbeReadTimeout = std::chrono::milliseconds(500);
// Pause at the start of every watchdog cycle.
inline constexpr std::chrono::milliseconds kWatchdogPeriod = std::chrono::seconds(1);
// Longest wait of `engine_base_url` for the engine base URL.
inline constexpr std::chrono::milliseconds kEngineUrlWait = std::chrono::seconds(90);
// Pause between two looks at the base URL while `engine_base_url` waits.
inline constexpr std::chrono::milliseconds kEngineUrlPollInterval = std::chrono::milliseconds(200);

// Every timing of the supervisor in one place, so tests can run it with short ones. Set before
// the first start; read-only afterwards.
struct EngineTimings {
  std::chrono::milliseconds health_probe_deadline = kHealthProbeDeadline;
  std::chrono::milliseconds health_probe_retry_delay = kHealthProbeRetryDelay;
  std::chrono::milliseconds health_probe_connect_timeout = kHealthProbeConnectTimeout;
  std::chrono::milliseconds health_probe_read_timeout = kHealthProbeReadTimeout;
  std::chrono::milliseconds watchdog_period = kWatchdogPeriod;
  std::chrono::milliseconds engine_url_wait = kEngineUrlWait;
  std::chrono::milliseconds engine_url_poll_interval = kEngineUrlPollInterval;
};

// A value and the lock that guards it.
template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

struct EngineState {
  // The engine base URL ("http://127.0.0.1:<port>"); set only by a successful probe, cleared
  // by every start, every stop and every exit the watchdog sees.
  Locked<std::optional<std::string>> base_url;
  // The engine process of the last successful launch, until it is stopped or seen to end.
  Locked<std::optional<os::ChildProcess>> child;
  // Starts that got past the port reservation; a probe acts only while this still equals the
  // value its own start produced.
  std::atomic<std::uint64_t> generation{0};
  // True from the moment a watchdog thread is being started until that thread ends.
  std::atomic<bool> watchdog_running{false};
  // Set when the application closes or exits; makes the watchdog end.
  std::atomic<bool> stopping{false};

  EngineTimings timings;
};

}  // namespace quilva
