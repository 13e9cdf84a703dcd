// The updater against a real HTTPS server on 127.0.0.1 and real minisign signatures: the
// check's three outcomes, the settings it refuses, and a download that installs only what
// verifies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugins/updater.hpp"
#include "update_test_support.hpp"

namespace {

using fw::Json;
using fw::plugins::Updater;
using fw::plugins::UpdateRecord;
using update_test::MinisignKey;
using update_test::Served;

// The manifest path is the one the endpoint in settings() points at; the package path is what the
// manifests built by the tests point their url at.
constexpr const char* kManifestPath = "/updates/latest.json";
constexpr const char* kPackagePath = "/packages/installer.run";

class UpdaterPlugin : public ::testing::Test {
 protected:
  // Runs once, before any test's fixture is built, so the static certificates exist when each
  // fixture's `server` member is constructed.
  static void SetUpTestSuite() {
    shared_dir = std::make_unique<test_support::TemporaryFolder>();
    certificates = std::make_unique<update_test::TestCertificates>(shared_dir->path());
    key = std::make_unique<MinisignKey>(shared_dir->path(), "update");
    other_key = std::make_unique<MinisignKey>(shared_dir->path(), "other");
    // Whatever the updater writes goes into a folder of the suite's own, where the tests can
    // see what is left. Set before any thread of the suite runs.
    temporary = shared_dir->path() / "tmp";
    // Temporary files made through TMPDIR land in this folder, where leftovers() and
    // open_file_modes() can check them.
    std::filesystem::create_directory(temporary);
    if (const char* previous = std::getenv("TMPDIR")) previous_tmpdir = previous;
    ::setenv("TMPDIR", temporary.c_str(), 1);
  }
  // Restores TMPDIR as it was, or removes it if it was unset, then releases the helpers in the
  // reverse order of their making, the folder last.
  static void TearDownTestSuite() {
    if (previous_tmpdir)
      ::setenv("TMPDIR", previous_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    other_key.reset();
    key.reset();
    certificates.reset();
    shared_dir.reset();
  }

  static inline std::unique_ptr<test_support::TemporaryFolder> shared_dir;
  static inline std::unique_ptr<update_test::TestCertificates> certificates;
  static inline std::unique_ptr<MinisignKey> key, other_key;
  static inline std::filesystem::path temporary;
  static inline std::optional<std::string> previous_tmpdir;

  // What is left in the temporary folder.
  static std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    // Lists names only, not recursively, so a leftover folder counts as one entry.
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) names.push_back(entry.path().filename());
    return names;
  }

  // The permission bits of the files in the temporary folder that this process holds open,
  // named or not.
  static std::vector<unsigned> open_file_modes() {
    std::vector<unsigned> modes;
    // Each entry in /proc/self/fd is a link to the file behind an open descriptor. A file that has
    // been deleted still links to its old path, which is how unnamed files are found too.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const auto target = std::filesystem::read_symlink(entry.path(), error);
      // A link that cannot be read, or that leads outside the temporary folder, is skipped.
      if (error || !target.string().starts_with(temporary.string() + "/")) continue;
      struct stat file{};
      // stat on the /proc link follows it to the open file itself, so it works even when the file
      // has no name left. The mask keeps the permission bits and the setuid, setgid and sticky
      // bits.
      if (::stat(entry.path().c_str(), &file) == 0) modes.push_back(file.st_mode & 07777U);
    }
    return modes;
  }

  // Each test gets a server of its own on a fresh port, built from the suite's certificates.
  update_test::UpdateServer server{certificates->server_cert, certificates->server_key};

  // What an installer launch saw.
  struct Launch {
    std::filesystem::path path;
    std::string bytes;
    unsigned file_mode = 0, folder_mode = 0;
  };
  std::vector<Launch> launches;

  // Settings that point at this test's server, trust the test authority and carry the "update"
  // key.
  Json settings() const {
    return {{"endpoints", Json::array({server.url(kManifestPath)})},
            {"pubkey", key->pubkey_setting()},
            {"caFile", certificates->ca_file.string()}};
  }

  // Parses the settings and swaps in a launcher that records what it was given, then creates the
  // updater. The default running version is "0.1.10".
  fw::Result<Updater> updater(const Json& json, const std::string& version = "0.1.10") {
    auto parsed = fw::plugins::parse_updater_settings(json);
    if (!parsed) return fw::fail(parsed.error());
    parsed->launch_installer = [this](const std::filesystem::path& installer) -> fw::Status {
      struct stat file{}, folder{};
      ::stat(installer.c_str(), &file);
      ::stat(installer.parent_path().c_str(), &folder);
      launches.push_back(
          {installer, update_test::read_file(installer), file.st_mode & 07777U, folder.st_mode & 07777U});
      // Removes the installer's folder as the launch ends, so that leftovers() is empty afterwards
      // and the checks that follow hold.
      std::filesystem::remove_all(installer.parent_path());
      return {};
    };
    return Updater::create(std::move(*parsed), version);
  }

  void serve_manifest(const Json& manifest) {
    server.serve(kManifestPath, Served{200, manifest.dump(), "application/json", std::nullopt, {}});
  }

  // Uses EXPECT rather than ASSERT because googletest's ASSERT macros only work in functions that
  // return void. A failed creation or check is recorded, and nullopt is returned.
  std::optional<UpdateRecord> offered(const Json& manifest) {
    serve_manifest(manifest);
    auto made = updater(settings());
    EXPECT_TRUE(made) << made.error();
    auto outcome = made->check();
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? std::move(*outcome) : std::nullopt;
  }

  // A record for `package` signed with `signature`, as a check would have made it.
  UpdateRecord record_for(const std::string& signature) {
    auto record = offered(update_test::manifest("0.2.0", server.url(kPackagePath), signature));
    EXPECT_TRUE(record.has_value());
    // A missing offer is recorded as a failure, and the test then goes on with an empty record.
    return record.value_or(UpdateRecord{});
  }

  struct Download {
    fw::Status result;
    std::vector<std::size_t> chunks;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;
    bool finished_after_last_chunk = true;
    // While the package arrives, the modes of the files it may be going to.
    std::vector<unsigned> modes_while_downloading;
  };

  // `after_chunk`, when given, is told of each chunk once it is recorded.
  Download download(const UpdateRecord& record, const std::function<void()>& after_chunk = {}) {
    Download seen;
    seen.result = fw::plugins::download_and_install(
        record,
        [&](std::size_t length, std::optional<std::uint64_t> total) {
          // Any chunk reported after the finish callback turns this flag false.
          if (seen.finished > 0) seen.finished_after_last_chunk = false;
          seen.chunks.push_back(length);
          seen.totals.push_back(total);
          // Open files are sampled once, at the first chunk, while the package is being received.
          if (seen.chunks.size() == 1)
            for (unsigned mode : open_file_modes()) seen.modes_while_downloading.push_back(mode);
          if (after_chunk) after_chunk();
        },
        [&] { ++seen.finished; });
    return seen;
  }

  // The package went to a file that only this user can read and write and nobody can run, and
  // nothing of it is left or open now.
  static void expect_kept_harmless_and_gone(const Download& seen) {
    EXPECT_FALSE(seen.modes_while_downloading.empty()) << "no package file was seen while downloading";
    // Masking with 0177 keeps owner-execute and every group and other bit. 0600 passes, while 0700
    // (0100 set) and 0644 fail.
    for (unsigned mode : seen.modes_while_downloading) EXPECT_EQ(mode & 0177U, 0U) << std::oct << mode;
    // googletest evaluates the message only when the expectation fails, so front() runs only on a
    // non-empty list.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_TRUE(open_file_modes().empty());
  }
};

std::string package_bytes() {
  std::string bytes = "#!/bin/sh\necho installing\n";
  // Header 26 bytes plus padding lines of 17, 18, 19 and 20 bytes (1–4 digit numbers): 26 + 170 +
  // 1620 + 17100 + 60000 = 78916 bytes.
  for (int i = 0; i < 4000; ++i) bytes += "# padding line " + std::to_string(i) + "\n";
  return bytes;
}

std::size_t sum(const std::vector<std::size_t>& lengths) {
  std::size_t total = 0;
  for (auto length : lengths) total += length;
  return total;
}

// ---- check --------------------------------------------------------------------------------

TEST_F(UpdaterPlugin, OffersANewerReleaseForThisPlatformWithTheManifestsValues) {
  Json manifest = update_test::manifest("0.2.0-beta.1", server.url(kPackagePath), "c2ln");
  manifest["notes"] = "Línea 1\n\"Línea 2\"";
  manifest["pub_date"] = "2025-03-02T08:05:09.120-03:00";
  const auto record = offered(manifest);

  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->current_version, "0.1.10");
  EXPECT_EQ(record->version, "0.2.0-beta.1");
  EXPECT_EQ(record->notes, "Línea 1\n\"Línea 2\"");
  ASSERT_TRUE(record->pub_date.has_value());
  // ".120" becomes 120'000'000 nanoseconds, and "-03:00" becomes an offset of -3 * 3600 = -10800
  // seconds.
  EXPECT_EQ(*record->pub_date, (fw::plugins::UpdateDateTime{2025, 3, 2, 8, 5, 9, 120'000'000, -3 * 3600}));
  EXPECT_EQ(record->download_url, server.url(kPackagePath));
  EXPECT_EQ(record->signature, "c2ln");
  EXPECT_EQ(record->target, fw::plugins::update_target());
  // The raw manifest must parse back to the JSON that was served, notes and date included.
  EXPECT_EQ(Json::parse(record->raw_manifest), manifest);
  ASSERT_NE(record->settings, nullptr);
  // A single check fetches the manifest once.
  EXPECT_EQ(server.requests(kManifestPath), 1);
}

TEST_F(UpdaterPlugin, ReadsMissingOrNullNotesAndDateAsNone) {
  Json manifest = update_test::manifest("1.0.0", server.url(kPackagePath), "c2ln");
  manifest.erase("notes");
  manifest["pub_date"] = nullptr;
  const auto record = offered(manifest);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->notes, std::nullopt);
  EXPECT_EQ(record->pub_date, std::nullopt);
}

TEST_F(UpdaterPlugin, OffersNothingWhenTheManifestHasNothingNewerForThisPlatform) {
  // None of these is newer than 0.1.10. Build metadata is ignored when semantic versions are
  // compared, so "+build.7" counts as equal, and a pre-release of 0.1.10 sorts below 0.1.10
  // itself.
  for (const char* version : {"0.1.10", "0.1.9", "0.0.99", "0.1.10+build.7", "0.1.10-rc.1", "0.1.11-alpha"}) {
    SCOPED_TRACE(version);
    Json manifest = update_test::manifest(version, server.url(kPackagePath), "c2ln");
    // 0.1.11-alpha is newer than 0.1.10, so it is re-keyed to another platform to leave that as
    // the only reason nothing is offered.
    if (std::string(version) == "0.1.11-alpha") {
      // Newer, but offered only for another platform.
      manifest["platforms"] = {{"windows-x86_64", manifest["platforms"].begin().value()}};
    }
    serve_manifest(manifest);
    auto made = updater(settings());
    ASSERT_TRUE(made) << made.error();
    const auto outcome = made->check();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->has_value());
  }
}

TEST_F(UpdaterPlugin, ComparesTheRunningPreReleaseWithTheOfferedRelease) {
  serve_manifest(update_test::manifest("1.0.0", server.url(kPackagePath), "c2ln"));
  // 1.0.0-rc.2 sorts below 1.0.0, so the release counts as newer.
  auto made = updater(settings(), "1.0.0-rc.2");
  ASSERT_TRUE(made) << made.error();
  const auto outcome = made->check();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->has_value());
}

TEST_F(UpdaterPlugin, FailsOnAManifestItCannotUse) {
  const std::string package = server.url(kPackagePath);
  Json http_package = update_test::manifest("0.2.0", "http://127.0.0.1/installer.run", "c2ln");
  Json no_signature = update_test::manifest("0.2.0", package, "c2ln");
  no_signature["platforms"].begin().value().erase("signature");
  Json bad_date = update_test::manifest("0.2.0", package, "c2ln");
  bad_date["pub_date"] = "2025-02-30T10:00:00Z";
  Json numeric_notes = update_test::manifest("0.2.0", package, "c2ln");
  numeric_notes["notes"] = 3;
  Json bad_version = update_test::manifest("0.2", package, "c2ln");
  Json no_platforms = update_test::manifest("0.2.0", package, "c2ln");
  no_platforms.erase("platforms");

  // Each case swaps in one answer on the manifest path and expects the check to fail with a
  // message containing `error_part`.
  const struct {
    const char* label;
    Served answer;
    const char* error_part;
  } cases[] = {
      {"not JSON", {200, "{\"version\": ", "application/json", std::nullopt, {}}, "not JSON"},
      {"not an object", {200, "[1,2]", "application/json", std::nullopt, {}}, "not a JSON object"},
      {"invalid UTF-8", {200, "{\"version\":\"\xff\"}", "application/json", std::nullopt, {}}, "not JSON"},
      {"version not semantic",
       {200, bad_version.dump(), "application/json", std::nullopt, {}},
       "not a semantic version"},
      {"notes not a text", {200, numeric_notes.dump(), "application/json", std::nullopt, {}}, "`notes`"},
      {"impossible date", {200, bad_date.dump(), "application/json", std::nullopt, {}}, "`pub_date`"},
      {"no platforms", {200, no_platforms.dump(), "application/json", std::nullopt, {}}, "`platforms`"},
      {"package over http", {200, http_package.dump(), "application/json", std::nullopt, {}}, "not https"},
      {"no signature", {200, no_signature.dump(), "application/json", std::nullopt, {}}, "`signature`"},
      {"not found", {404, "missing", "text/plain", std::nullopt, {}}, "status 404"},
      {"server error", {500, "", "text/plain", std::nullopt, {}}, "status 500"},
      {"over 1 MiB with a length",
       {200, std::string(1024 * 1024 + 1, ' '), "application/json", std::nullopt, {}},
       "larger than 1048576 bytes"},
      {"over 1 MiB in chunks",
       {200, "", "application/json", std::vector<std::string>(3, std::string(400 * 1024, ' ')), {}},
       "larger than 1048576 bytes"},
      {"redirected to http",
       {302, "", "text/plain", std::nullopt, {{"Location", "http://127.0.0.1:9/updates/latest.json"}}},
       "could not fetch"},
  };
  // The updater is rebuilt for each case, so the cases do not depend on each other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.serve(kManifestPath, c.answer);
    auto made = updater(settings());
    ASSERT_TRUE(made) << made.error();
    const auto outcome = made->check();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().find(c.error_part), std::string::npos) << outcome.error();
  }
}

TEST_F(UpdaterPlugin, FollowsHttpsRedirectsAndTriesTheEndpointsInOrder) {
  serve_manifest(update_test::manifest("0.2.0", server.url(kPackagePath), "c2ln"));
  server.serve("/moved.json", Served{301, "", "text/plain", std::nullopt, {{"Location", server.url(kManifestPath)}}});

  Json json = settings();
  // The first endpoint answers 404 and the second redirects to the manifest. The test expects the
  // check to go past the first and follow the redirect.
  json["endpoints"] = Json::array({server.url("/missing.json"), server.url("/moved.json")});
  auto made = updater(json);
  ASSERT_TRUE(made) << made.error();
  const auto outcome = made->check();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->has_value());
  // The manifest is reached only through the redirect, and only once.
  EXPECT_EQ(server.requests(kManifestPath), 1);
}

TEST_F(UpdaterPlugin, TrustsOnlyACertificateForTheServersOwnNameFromAKnownAuthority) {
  serve_manifest(update_test::manifest("0.2.0", server.url(kPackagePath), "c2ln"));

  // The system's authorities do not know the test authority.
  Json system_trust = settings();
  // Without caFile the updater must rely on the system's authorities, which know nothing of the
  // test authority, so the check must fail.
  system_trust.erase("caFile");
  auto made = updater(system_trust);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(made->check());

  // A certificate the authority signed, but for another name.
  update_test::UpdateServer impostor(certificates->other_name_cert, certificates->other_name_key);
  impostor.serve(kManifestPath, Served{200,
                                       update_test::manifest("0.2.0", server.url(kPackagePath), "c2ln").dump(),
                                       "application/json",
                                       std::nullopt,
                                       {}});
  Json json = settings();
  json["endpoints"] = Json::array({impostor.url(kManifestPath)});
  made = updater(json);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(made->check());
  // Zero requests means the connection was refused during the TLS handshake, before any request
  // reached the handler.
  EXPECT_EQ(impostor.requests(kManifestPath), 0);
}

TEST_F(UpdaterPlugin, RefusesSettingsItCannotWorkWith) {
  const std::string pubkey = key->pubkey_setting();
  // Drops the public key file's first line and keeps only the rest, to show that the pubkey
  // setting must be the whole file.
  const std::string key_line_only =
      update_test::base64(update_test::read_file(shared_dir->path() / "update.pub")
                              .substr(update_test::read_file(shared_dir->path() / "update.pub").find('\n') + 1));
  // Each case must be refused at creation, with `error_part` in the message. The last case expects
  // the message to name the bad running version itself.
  const struct {
    const char* label;
    Json json;
    std::string version;
    const char* error_part;
  } cases[] = {
      {"no settings", nullptr, "0.1.10", "no settings"},
      {"no endpoints key", {{"pubkey", pubkey}}, "0.1.10", "`endpoints`"},
      {"no endpoint", {{"endpoints", Json::array()}, {"pubkey", pubkey}}, "0.1.10", "no endpoint"},
      {"plain http endpoint",
       {{"endpoints", {"http://127.0.0.1/latest.json"}}, {"pubkey", pubkey}},
       "0.1.10",
       "not an https URL"},
      {"no key", {{"endpoints", {"https://127.0.0.1/x"}}}, "0.1.10", "`pubkey`"},
      {"key not base64", {{"endpoints", {"https://127.0.0.1/x"}}, {"pubkey", "not base64!"}}, "0.1.10", "`pubkey`"},
      {"key line without its file",
       {{"endpoints", {"https://127.0.0.1/x"}}, {"pubkey", key_line_only}},
       "0.1.10",
       "`pubkey`"},
      {"running version not semantic", {{"endpoints", {"https://127.0.0.1/x"}}, {"pubkey", pubkey}}, "0.1", "0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto made = updater(c.json, c.version);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find(c.error_part), std::string::npos) << made.error();
  }
}

// ---- download and install -----------------------------------------------------------------

TEST_F(UpdaterPlugin, InstallsAVerifiedPackageInEitherSignatureFormAndTransfer) {
  const std::string package = package_bytes();
  // Covers all four pairs of signature form (prehashed or legacy) and transfer (with a length, or
  // chunked).
  for (auto form : {MinisignKey::Form::Prehashed, MinisignKey::Form::Legacy}) {
    for (bool chunked : {false, true}) {
      SCOPED_TRACE(std::string(form == MinisignKey::Form::Legacy ? "legacy" : "prehashed") +
                   (chunked ? ", chunked" : ", with a length"));
      launches.clear();
      Served answer{200, package, "application/octet-stream", std::nullopt, {}};
      if (chunked)
        answer.chunks =
            std::vector<std::string>{package.substr(0, 1000), package.substr(1000, 30000), package.substr(31000)};
      server.serve(kPackagePath, answer);

      const auto seen = download(record_for(key->sign(package, form, "release 0.2.0")));

      ASSERT_TRUE(seen.result) << seen.result.error();
      ASSERT_EQ(launches.size(), 1U);
      EXPECT_EQ(launches[0].bytes, package);
      // The launched installer and its folder must each be 0700, while the file seen during the
      // download may not be executable.
      EXPECT_EQ(launches[0].file_mode, 0700U);
      EXPECT_EQ(launches[0].folder_mode, 0700U);
      EXPECT_EQ(sum(seen.chunks), package.size());
      for (const auto& total : seen.totals)
        EXPECT_EQ(total, chunked ? std::nullopt : std::optional<std::uint64_t>(package.size()));
      EXPECT_EQ(seen.finished, 1);
      EXPECT_TRUE(seen.finished_after_last_chunk);
      expect_kept_harmless_and_gone(seen);
    }
  }
}

// A large package is reported (and kept) a mebibyte at a time, not per network read; the
// time bound is put out of reach here so that the count depends on the size alone.
TEST_F(UpdaterPlugin, HandsALargePackageOverAMebibyteAtATime) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // 78916 bytes of script plus enough padding to reach 5 MiB + 1000 bytes in all.
  const std::string package = package_bytes() + std::string(5 * kMiB - package_bytes().size() + 1000, '#');
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked, no length" : "with a length");
    launches.clear();
    Served answer{200, package, "application/octet-stream", std::nullopt, {}};
    if (chunked)
      answer.chunks = std::vector<std::string>{package.substr(0, 3 * kMiB + 7), package.substr(3 * kMiB + 7)};
    server.serve(kPackagePath, answer);
    UpdateRecord record = record_for(key->sign(package));
    auto patient = std::make_shared<fw::plugins::UpdaterSettings>(*record.settings);
    // Raising the chunk age to an hour means only the size can end a chunk, so the expected counts
    // are exact: five of 1 MiB and a last one of 1000.
    patient->package_chunk_age = std::chrono::hours(1);
    record.settings = patient;

    const auto seen = download(record);

    ASSERT_TRUE(seen.result) << seen.result.error();
    EXPECT_EQ(seen.chunks, (std::vector<std::size_t>{kMiB, kMiB, kMiB, kMiB, kMiB, 1000}));
    ASSERT_EQ(launches.size(), 1U);
    EXPECT_EQ(launches[0].bytes, package);
  }
}

// A line that goes quiet still moves the bar: the server sends the first bytes and waits until
// they have been reported before it sends the rest, which it would never do if they were held
// back for a fuller chunk.
TEST_F(UpdaterPlugin, HandsOnWhatArrivedWhileTheLineIsQuiet) {
  const std::string package = package_bytes();
  const std::string first = package.substr(0, 100);
  // Shared with the server's thread, which may outlive this test when it fails.
  struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    bool first_reported = false;
  };
  // Held through a shared pointer that the streaming function, stored in the server's route,
  // shares with the test.
  const auto handshake = std::make_shared<Handshake>();
  const auto send = [handshake, package, first](const update_test::Streamed::Writer& write) {
    if (!write(first)) return;
    {
      std::unique_lock lock(handshake->mutex);
      // Not a measure of speed: the wait ends only so that a failing test ends too.
      handshake->changed.wait_for(lock, std::chrono::seconds(30), [&] { return handshake->first_reported; });
    }
    // The result is not checked, because nothing follows the last write.
    write(package.substr(first.size()));
  };
  server.serve_stream(kPackagePath, update_test::Streamed{send, package.size()});
  const UpdateRecord record = record_for(key->sign(package));

  const auto seen = download(record, [&] {
    std::lock_guard lock(handshake->mutex);
    handshake->first_reported = true;
    handshake->changed.notify_all();
  });

  ASSERT_TRUE(seen.result) << seen.result.error();
  ASSERT_FALSE(seen.chunks.empty());
  // The first chunk is at most the 100 bytes sent before the pause, which shows they were reported
  // without waiting for more.
  EXPECT_LE(seen.chunks.front(), first.size());
  EXPECT_EQ(sum(seen.chunks), package.size());
  ASSERT_EQ(launches.size(), 1U);
  EXPECT_EQ(launches[0].bytes, package);
}

TEST_F(UpdaterPlugin, InstallsNothingThatDoesNotVerify) {
  const std::string package = package_bytes();
  std::string tampered = package;
  // Flips the lowest bit of byte 39458 (half of 78916), so the length stays the same and only the
  // content differs.
  tampered[tampered.size() / 2] ^= 0x01;

  // A genuine signature whose trusted comment was edited afterwards.
  std::string edited_comment = key->signature_file(package, MinisignKey::Form::Prehashed, "release 0.2.0");
  // Both comments are 13 characters long, so only the text changes and the file keeps its shape.
  edited_comment.replace(edited_comment.find("release 0.2.0"), 13, "release 9.9.9");

  const struct {
    const char* label;
    std::string served;
    std::string signature;
    const char* error_part;
  } cases[] = {
      {"signature of other bytes", package, key->sign("something else"), "does not match the package"},
      {"legacy signature of other bytes", package, key->sign("something else", MinisignKey::Form::Legacy),
       "does not match the package"},
      {"signed with another key", package, other_key->sign(package), "signed with key"},
      {"package altered on the way", tampered, key->sign(package), "does not match the package"},
      {"trusted comment altered", package, update_test::base64(edited_comment), "trusted comment"},
      {"signature not base64", package, "%%%", "not usable"},
      {"signature of a wrong shape", package, update_test::base64("untrusted comment: x\nAAAA\n"), "not usable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.serve(kPackagePath, Served{200, c.served, "application/octet-stream", std::nullopt, {}});
    // Every case serves a package and gets an offer; the failure has to come from verifying the
    // download.
    const auto seen = download(record_for(c.signature));
    ASSERT_FALSE(seen.result);
    EXPECT_NE(seen.result.error().find(c.error_part), std::string::npos) << seen.result.error();
    EXPECT_TRUE(launches.empty());
    // Even a refused package must have been kept in a private, non-executable file and must be
    // gone afterwards.
    expect_kept_harmless_and_gone(seen);
  }
}

TEST_F(UpdaterPlugin, FailsAPackageRequestThatIsRefusedWithoutPassingItsBodyOn) {
  server.serve(kPackagePath, Served{404, "no such package", "text/plain", std::nullopt, {}});
  const auto seen = download(record_for(key->sign(package_bytes())));
  ASSERT_FALSE(seen.result);
  EXPECT_NE(seen.result.error().find("status 404"), std::string::npos) << seen.result.error();
  // No part of a 404 body may reach the progress callback, and the finish callback must not run.
  EXPECT_TRUE(seen.chunks.empty());
  EXPECT_EQ(seen.finished, 0);
  EXPECT_TRUE(launches.empty());
}

TEST_F(UpdaterPlugin, RemovesTheInstallerWhenItCannotBeStarted) {
  const std::string package = package_bytes();
  server.serve(kPackagePath, Served{200, package, "application/octet-stream", std::nullopt, {}});
  UpdateRecord record = record_for(key->sign(package));
  std::filesystem::path written;
  auto settings_copy = std::make_shared<fw::plugins::UpdaterSettings>(*record.settings);
  // A launcher that fails and leaves the installer in place, so any cleanup has to come from the
  // updater.
  settings_copy->launch_installer = [&](const std::filesystem::path& installer) -> fw::Status {
    written = installer;
    return fw::fail("exec format error");
  };
  record.settings = settings_copy;

  const auto seen = download(record);
  ASSERT_FALSE(seen.result);
  EXPECT_EQ(seen.result.error(), "could not start the installer: exec format error");
  ASSERT_FALSE(written.empty());
  // The whole folder the installer was written to must be gone, not only the file.
  EXPECT_FALSE(std::filesystem::exists(written.parent_path()));
  EXPECT_TRUE(leftovers().empty());
}

// A server that never finishes: an endless body (announced or not) stops at the size limit, a
// trickle at the overall time limit; either way nothing is installed and nothing is left.
TEST_F(UpdaterPlugin, EndsADownloadThatWouldNeverFinishAndLeavesNothingBehind) {
  // A 1 MiB limit, so each case ends quickly.
  constexpr std::uint64_t kLimit = 1024 * 1024;
  // Writes 64 KiB blocks until the client refuses one.
  const auto endless = [](const update_test::Streamed::Writer& write) {
    const std::string block(64 * 1024, '#');
    while (write(block)) {
    }
  };
  // Two bytes every 100 ms: about 40 bytes in the 2-second limit, far from the size limit, so only
  // the time limit can end it.
  const auto trickle = [](const update_test::Streamed::Writer& write) {
    while (write("##")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  const struct {
    const char* label;
    std::function<void(const update_test::Streamed::Writer&)> write_body;
    std::optional<std::uint64_t> announced;
    const char* error_part;
    bool any_chunk;
  } cases[] = {
      {"endless, no length", endless, std::nullopt, "larger than 1048576 bytes", true},
      {"endless, announced as a terabyte", endless, std::uint64_t{1} << 40, "larger than 1048576 bytes", false},
      {"two bytes at a time", trickle, std::nullopt, "timed out", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.serve_stream(kPackagePath, update_test::Streamed{c.write_body, c.announced});
    // The signature is a valid one, made only so that the check offers the package; the download
    // never finishes, so it is never compared.
    UpdateRecord record = record_for(key->sign("#!/bin/sh\n"));
    auto limited = std::make_shared<fw::plugins::UpdaterSettings>(*record.settings);
    limited->max_package_bytes = kLimit;
    limited->package_download_limit = std::chrono::seconds(2);
    record.settings = limited;

    const auto seen = download(record);
    ASSERT_FALSE(seen.result);
    EXPECT_NE(seen.result.error().find(c.error_part), std::string::npos) << seen.result.error();
    // However the download ends, no more than the limit may have been passed on.
    EXPECT_LE(sum(seen.chunks), kLimit);
    EXPECT_EQ(seen.finished, 0);
    EXPECT_TRUE(launches.empty());
    if (c.any_chunk) {
      expect_kept_harmless_and_gone(seen);
    } else {
      EXPECT_TRUE(seen.chunks.empty());
      EXPECT_TRUE(leftovers().empty());
      EXPECT_TRUE(open_file_modes().empty());
    }
  }
}

TEST_F(UpdaterPlugin, RefusesARecordWhosePackageIsNotOnHttps) {
  server.serve(kPackagePath, Served{200, "x", "application/octet-stream", std::nullopt, {}});
  UpdateRecord record = record_for(key->sign("x"));
  // The record is altered after the check, so the download alone must refuse the plain-http URL
  // before it requests anything.
  record.download_url = "http://127.0.0.1/installer.run";
  const auto seen = download(record);
  ASSERT_FALSE(seen.result);
  EXPECT_NE(seen.result.error().find("only https"), std::string::npos) << seen.result.error();
  EXPECT_TRUE(seen.chunks.empty());
}

}  // namespace
