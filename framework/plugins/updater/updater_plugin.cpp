// The updater: settings, the manifest check and the verified download and installation. The
// pieces it is made of (HTTPS, manifest, minisign, installer folder) live beside this file.
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "framework/context.hpp"
#include "framework/plugins/updater.hpp"
#include "https_get.hpp"
#include "installer.hpp"
#include "manifest.hpp"
#include "minisign.hpp"
#include "package_digest.hpp"

namespace fw::plugins {
namespace {

using namespace update_detail;

constexpr std::string_view kPluginName = "updater";
constexpr auto kManifestTimeout = std::chrono::seconds(60);

HttpsOptions request_options(const UpdaterSettings& settings, std::string accept) {
  HttpsOptions options;
  options.ca_file = settings.ca_file;
  options.user_agent = settings.user_agent;
  options.accept = std::move(accept);
  return options;
}

// Keeps the whole body in memory, with kMaxManifestBytes handed to https_get as its body limit.
// The announced total is ignored.
Result<std::string> fetch_manifest(const UpdaterSettings& settings, const std::string& endpoint) {
  HttpsOptions options = request_options(settings, "application/json");
  options.total_timeout = kManifestTimeout;
  options.max_body_bytes = kMaxManifestBytes;
  std::string body;
  auto fetched = https_get(endpoint, options, [&](std::string_view chunk, std::optional<std::uint64_t>) -> Status {
    body.append(chunk);
    return {};
  });
  if (!fetched) return fail(fetched.error());
  return body;
}

class UpdaterPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return kPluginName; }
  // The settings are read again for every updater; a faulty one is reported by the check that
  // meets it, and never keeps the application from starting.
  [[nodiscard]] Status initialize(const AppHandle& /*app*/, const Json& config) override {
    // A missing (null) or object configuration is accepted, while a list, for example, fails. The
    // contents are only checked when an updater is obtained.
    if (!config.is_null() && !config.is_object()) return fail("updater settings must be an object");
    return {};
  }
};

}  // namespace

// Chosen at compile time and passed to read_manifest as the target. A 64-bit x86 Linux build asks
// for "linux-x86_64", and a platform not listed does not compile.
std::string_view update_target() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__linux__) && defined(__i386__)
  return "linux-i686";
#elif defined(__linux__) && defined(__arm__)
  return "linux-armv7";
#elif defined(__linux__) && defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
#error "no update target is known for this platform"
#endif
}

Result<UpdaterSettings> parse_updater_settings(const Json& settings) {
  if (!settings.is_object()) return fail("the updater has no settings");
  UpdaterSettings parsed;

  const auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array())
    return fail("the updater setting `endpoints` is not a list");
  // Every entry must be a string. An empty list passes here and is refused by Updater::create
  // instead.
  for (const Json& endpoint : *endpoints) {
    if (!endpoint.is_string()) return fail("an update endpoint is not a text");
    parsed.endpoints.push_back(endpoint.get<std::string>());
  }

  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return fail("the updater setting `pubkey` is not a text");
  // The key is parsed now, so a bad key is reported with the settings rather than when a package
  // is verified.
  auto key = parse_public_key_base64(pubkey->get_ref<const std::string&>());
  if (!key) return fail("the updater setting `pubkey` is not usable: " + key.error());
  parsed.public_key = *key;

  // A missing or null caFile leaves `ca_file` as UpdaterSettings holds it by default.
  if (const auto ca_file = settings.find("caFile"); ca_file != settings.end() && !ca_file->is_null()) {
    if (!ca_file->is_string()) return fail("the updater setting `caFile` is not a text");
    parsed.ca_file = std::filesystem::path(ca_file->get<std::string>());
  }
  return parsed;
}

// Every endpoint is required to be https here, so check() never fetches a manifest over another
// scheme. The running version must parse so it can be compared with the manifest's versions.
Result<Updater> Updater::create(UpdaterSettings settings, std::string current_version) {
  if (settings.endpoints.empty()) return fail("the updater has no endpoint");
  for (const std::string& endpoint : settings.endpoints)
    if (!is_https_url(endpoint)) return fail("the update endpoint is not an https URL: " + endpoint);
  if (!parse_semantic_version(current_version))
    return fail("the running version is not a semantic version: " + current_version);
  return Updater(std::make_shared<const UpdaterSettings>(std::move(settings)), std::move(current_version));
}

// Tries the endpoints in order and stops at the first that yields a usable answer, even "nothing
// newer"; a failure only moves on to the next. When all fail, the last error is returned, and
// create guarantees at least one endpoint.
Result<std::optional<UpdateRecord>> Updater::check() const {
  std::string last_error;
  for (const std::string& endpoint : settings_->endpoints) {
    auto body = fetch_manifest(*settings_, endpoint);
    if (!body) {
      last_error = "could not fetch the update manifest: " + body.error();
      continue;
    }
    auto outcome = read_manifest(*body, current_version_, update_target());
    if (!outcome) {
      last_error = outcome.error();
      continue;
    }
    // The shared settings travel with the record, so download_and_install needs nothing but the
    // record.
    if (*outcome) (*outcome)->settings = settings_;
    return outcome;
  }
  return fail(last_error);
}

Result<Updater> obtain_updater(const AppHandle& app) {
  const AppConfig& config = app.config();
  const auto entry = config.plugins.find(std::string(kPluginName));
  if (entry == config.plugins.end()) return fail("the updater has no settings");
  auto settings = parse_updater_settings(entry->second);
  if (!settings) return fail(settings.error());
  // Product name "Example" at version 1.2.0 gives "Example/1.2.0"; with no product name it is
  // "updater/1.2.0".
  settings->user_agent =
      (config.product_name.empty() ? std::string(kPluginName) : config.product_name) + "/" + config.version;
  // An installer launcher kept in the app's state replaces the default launch; an empty one is
  // ignored.
  if (const auto* launch = app.try_state<InstallerLaunch>(); launch && launch->launch)
    settings->launch_installer = launch->launch;
  return Updater::create(std::move(*settings), config.version);
}

Status download_and_install(const UpdateRecord& record, const ChunkCallback& on_chunk,
                            const DownloadFinishedCallback& on_finished) {
  if (!record.settings) return fail("the update carries no updater settings");
  const UpdaterSettings& settings = *record.settings;
  if (!is_https_url(record.download_url))
    return fail("could not download the update: only https addresses are allowed: " + record.download_url);

  // A prehashed signature lets the package be hashed while it downloads. Whether the signature
  // is usable at all is reported once the download is done, as before.
  auto signature = parse_signature_base64(record.signature);
  // A signature that fails to parse counts as not prehashed. The package is still downloaded, and
  // the parse error is reported afterwards.
  const bool prehashed = signature && signature->algorithm == SignatureAlgorithm::Prehashed;

  auto package = PackageFile::create();
  if (!package) return fail("could not download the update: " + package.error());
  std::unique_ptr<GrowingFileDigest> digest;
  if (prehashed) {
    auto started = GrowingFileDigest::start(package->file());
    if (!started) return fail(started.error());
    digest = std::move(*started);
  }

  // Each chunk is reported, then kept. Chunks are large so that a big package costs few
  // progress events and file writes; the age bound keeps a slow line's progress moving.
  HttpsOptions options = request_options(settings, "application/octet-stream");
  options.max_body_bytes = settings.max_package_bytes;
  options.total_timeout = settings.package_download_limit;
  options.chunk_bytes = settings.package_chunk_bytes;
  options.chunk_age = settings.package_chunk_age;
  auto downloaded = https_get(record.download_url, options,
                              [&](std::string_view chunk, std::optional<std::uint64_t> total) -> Status {
                                if (on_chunk) on_chunk(chunk.size(), total);
                                if (auto kept = package->append(chunk); !kept) return kept;
                                // Only the new size is passed on; the digest thread reads the
                                // bytes back from the file itself.
                                if (digest) digest->grown_to(package->size());
                                return {};
                              });
  if (!downloaded) return fail("could not download the update: " + downloaded.error());
  if (on_finished) on_finished();

  if (!signature) return fail("the update's signature is not usable: " + signature.error());
  Status verified;
  if (digest) {
    // Blocks until the digest thread has hashed every byte up to the final size.
    auto hashed = digest->finish(package->size());
    verified = hashed ? verify_prehashed_signature(settings.public_key, *signature, *hashed) : fail(hashed.error());
  } else {
    // The legacy form signs the package itself, all of it at once: it is read from the file.
    auto mapped = package->map();
    verified = mapped ? verify_signature(settings.public_key, *signature, mapped->bytes()) : fail(mapped.error());
  }
  // Joins the digest thread, so nothing reads the package while it is installed.
  digest.reset();
  if (!verified) return fail("the update did not pass verification: " + verified.error());

  // Only now does the package get a name and the right to run.
  auto installer = package->install();
  if (!installer) return fail(installer.error());
  const Status started =
      settings.launch_installer ? settings.launch_installer(*installer) : launch_installer_and_exit(*installer);
  if (!started) {
    // An installer that cannot be started is removed rather than left in place.
    remove_installer(*installer);
    return fail("could not start the installer: " + started.error());
  }
  return {};
}

std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace fw::plugins
