#pragma once
// Signed updates: a manifest fetched over HTTPS, a package verified with a minisign public key
// before any byte of it runs, and the package started as the installer in place of this
// process.
//
// Settings, from AppConfig::plugins["updater"]:
//
//   {"endpoints": ["https://updates.example/updates/latest.json"],
//    "pubkey": "<base64 of the minisign public-key file: its comment line and key line>"}
//
//   Optional, for testing only (an application has no use for it):
//   "caFile": path of a PEM file of certificate authorities trusted instead of the system's.
//
// Manifest: a JSON object of at most 1 MiB, served with a 2xx status:
//
//   {"version": "1.4.0",                         semantic version of the release offered
//    "notes": "Cambios ...",                     optional: text, or null for none
//    "pub_date": "2025-03-02T08:05:09.12-03:00", optional: RFC 3339 date-time, or null
//    "platforms": {
//      "linux-x86_64": {"url": "https://updates.example/pkg/1.4.0.run",
//                       "signature": "<base64 of the package's .minisig file>"}}}
//
// Keys not named here are ignored. An update is offered when `version` is a newer semantic
// version than the running one (AppConfig::version; build metadata does not count) and
// `platforms` has an entry for update_target(). The endpoints are tried in order; the first
// one that yields a readable manifest decides.
//
// Package: fetched over HTTPS only, installed only when its minisign signature verifies with
// the configured key: both the default prehashed form (BLAKE2b-512 of the file) and the
// legacy form are accepted, and the trusted comment is authenticated too. It is written to
// disk as it arrives, never held in memory whole, into a file that has no name, cannot be run
// and is gone when the download fails or the process ends; a package larger than
// kMaxPackageBytes, or one that takes longer than kPackageDownloadLimit, fails. Once verified
// it is given a name in a private temporary folder, made executable and started detached,
// with no arguments and in a session of its own; then this process ends with exit code 0.
//
// Thread: any. Checks and downloads block the calling thread while they talk to the network,
// so callers run them as tasks.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.hpp"

namespace fw::plugins {

struct UpdateDateTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC
  friend bool operator==(const UpdateDateTime&, const UpdateDateTime&) = default;
};

// A minisign Ed25519 public key.
struct UpdatePublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Starts a verified installer. The default starts it detached and ends this process with exit
// code 0, so it returns only with an error. One that returns success hands the decision back to
// the caller (who then restarts the application).
using InstallerLauncher = std::function<Status(const std::filesystem::path& installer)>;

// Managed state an application may register to decide how a verified installer is started.
// Tests use it to look at the installer without ending their process.
struct InstallerLaunch {
  InstallerLauncher launch;
};

// Far above any installer we ship; it keeps a server that never stops sending from filling the
// disk.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{8} * 1024 * 1024 * 1024;
// The whole package download, however slowly its bytes keep coming: a server that trickles
// must not hold an installation at some percentage for ever.
inline constexpr std::chrono::milliseconds kPackageDownloadLimit = std::chrono::hours(1);
// The package reaches the chunk callback in chunks of at most this many bytes, each as soon
// as it is full...
inline constexpr std::size_t kPackageChunkBytes = 1024 * 1024;
// ...or once this long has passed since its first byte arrived, so that a slow line still
// reports progress (and the end of the body ends the last chunk).
inline constexpr std::chrono::milliseconds kPackageChunkAge{100};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // https URLs of the manifest, tried in order
  UpdatePublicKey public_key;
  std::optional<std::filesystem::path> ca_file;  // testing only
  std::string user_agent = "updater";
  InstallerLauncher launch_installer;  // empty: the default (start detached, exit 0)
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  std::chrono::milliseconds package_download_limit = kPackageDownloadLimit;
  std::size_t package_chunk_bytes = kPackageChunkBytes;  // 0: every network read is a chunk
  std::chrono::milliseconds package_chunk_age = kPackageChunkAge;
};

// Reads the JSON settings. Errors name the setting at fault.
[[nodiscard]] Result<UpdaterSettings> parse_updater_settings(const Json& settings);

// An offered update, as the manifest describes it. Carries what its download needs, so it can
// be installed after the updater that found it is gone.
struct UpdateRecord {
  std::string current_version;  // the running version the check compared against
  std::string version;          // the manifest's `version`
  std::optional<std::string> notes;
  std::optional<UpdateDateTime> pub_date;
  std::string download_url;
  std::string signature;  // base64 of the .minisig file
  std::string target;     // the `platforms` key that matched
  std::string raw_manifest;
  std::shared_ptr<const UpdaterSettings> settings;
};

// This build's key in the manifest's `platforms`: "linux-x86_64", "linux-aarch64", ...
[[nodiscard]] std::string_view update_target();

class Updater {
 public:
  // Fails when there is no endpoint, an endpoint is not an https URL, or `current_version` is
  // not a semantic version.
  [[nodiscard]] static Result<Updater> create(UpdaterSettings settings, std::string current_version);

  // One of: the offered update, none (nothing newer for this platform), or the reason the
  // manifest could not be had or read.
  [[nodiscard]] Result<std::optional<UpdateRecord>> check() const;

  [[nodiscard]] const UpdaterSettings& settings() const { return *settings_; }

 private:
  Updater(std::shared_ptr<const UpdaterSettings> settings, std::string current_version)
      : settings_(std::move(settings)), current_version_(std::move(current_version)) {}
  std::shared_ptr<const UpdaterSettings> settings_;
  std::string current_version_;
};

// A new updater from the application's settings and its running version (AppConfig::version).
// An InstallerLaunch registered as managed state replaces the default launcher.
[[nodiscard]] Result<Updater> obtain_updater(const AppHandle& app);

// Called once per received chunk of the package body (see kPackageChunkBytes), in order and
// before the chunk is kept, with the chunk's length and the length the response announced
// (Content-Length), if any.
using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
using DownloadFinishedCallback = std::function<void()>;

// Downloads the record's package, verifies its signature with the settings' key and starts it
// as the installer. With the default launcher it does not return on success. Either callback
// may be empty.
[[nodiscard]] Status download_and_install(const UpdateRecord& record, const ChunkCallback& on_chunk,
                                          const DownloadFinishedCallback& on_finished);

// The default launcher: starts `installer` detached and ends the process with exit code 0.
[[nodiscard]] Status launch_installer_and_exit(const std::filesystem::path& installer);

[[nodiscard]] std::unique_ptr<Plugin> updater();

}  // namespace fw::plugins
