#pragma once
// `install_update`: takes the pending update (or checks for one), downloads it with one
// `update-progress` event per received chunk, and has the updater verify and start it. The
// installer then takes over and the process ends; where starting it returns instead, the
// application restarts. Either way the page's call is not answered on success.
//
// Thread: a worker of the async runtime; the progress events are emitted from it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/app_handle.hpp"
#include "framework/result.hpp"
#include "update/pending_update.hpp"

namespace quilva {

inline constexpr std::string_view kInstallFailedPrefix = "No se pudo instalar la actualización: ";
inline constexpr std::string_view kNoUpdateAvailable = "No hay una actualización disponible.";
inline constexpr std::string_view kProgressEvent = "update-progress";

// The progress of one download: counts the bytes received (saturating) and emits one
// `update-progress` event per chunk, a chunk of no bytes included. Failures to emit are ignored.
class DownloadProgress {
 public:
  explicit DownloadProgress(fw::AppHandle app) : app_(std::move(app)) {}
  void operator()(std::size_t chunk_length, std::optional<std::uint64_t> total);
  [[nodiscard]] std::uint64_t downloaded() const { return downloaded_; }

 private:
  fw::AppHandle app_;
  std::uint64_t downloaded_ = 0;
};

// Success means the application is restarting (the installer returned instead of taking over);
// a failure carries the rejection text.
[[nodiscard]] fw::Status install_update(const fw::AppHandle& app, PendingUpdate& pending);

}  // namespace quilva
