#include "update/install_update.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "update/check_update.hpp"
#include "update/update_info.hpp"

namespace quilva {

void DownloadProgress::operator()(std::size_t chunk_length, std::optional<std::uint64_t> total) {
  downloaded_ = saturating_add(downloaded_, chunk_length);
  (void)app_.emit(kProgressEvent, update_progress(downloaded_, total));
}

fw::Status install_update(const fw::AppHandle& app, PendingUpdate& pending) {
  std::optional<fw::plugins::UpdateRecord> record;
  {
    std::lock_guard lock(pending.mutex);
    record.swap(pending.update);
  }

  if (!record) {
    // Nothing pending: look now. What is found here is used directly, never stored.
    auto updater = fw::plugins::obtain_updater(app);
    if (!updater) return fw::fail(std::string(kCheckFailedPrefix) + updater.error());
    auto outcome = updater->check();
    if (!outcome) return fw::fail(std::string(kCheckFailedPrefix) + outcome.error());
    if (!*outcome) return fw::fail(std::string(kNoUpdateAvailable));
    record = std::move(*outcome);
  }

  // The counter lives as long as this download, with its own handle to emit through.
  auto progress = std::make_shared<DownloadProgress>(app);
  auto installed = fw::plugins::download_and_install(
      *record, [progress](std::size_t length, std::optional<std::uint64_t> total) { (*progress)(length, total); },
      /*on_finished=*/{});
  if (!installed) return fw::fail(std::string(kInstallFailedPrefix) + installed.error());

  // Only reached where the installer did not take the process over.
  app.restart();
  return {};
}

}  // namespace quilva
