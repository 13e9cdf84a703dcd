// `check_update` and `install_update` against a real HTTPS server and real minisign
// signatures, with the framework's fake application recording the events and the restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/engine_commands.hpp"
#include "context/product.hpp"
#include "framework/detail/app_core.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/testing/fake_app.hpp"
#include "test_support/wait.hpp"
#include "update/check_update.hpp"
#include "update/install_update.hpp"
#include "update/pending_update.hpp"
#include "update_test_support.hpp"

namespace quilva {
namespace {

using fw::Json;
using fw::testing::FakeApp;
using update_test::MinisignKey;
using update_test::Served;

// offer() publishes the manifest at the first path with its package URL pointing at the second,
// which serve_package() fills; the tests count requests to each path separately.
constexpr const char* kManifestPath = "/updates/latest.json";
constexpr const char* kPackagePath = "/packages/quilva-0.2.0.run";

// Certificates and the signing key are made once for the whole suite, while every test gets its
// own server, fake application and pending record; the server member reads the suite's
// certificates, so SetUpTestSuite must already have run when a fixture is constructed.
class UpdateCommands : public ::testing::Test {
 protected:
  // The certificates and the key are created inside shared_dir, so the folder has to exist first.
  static void SetUpTestSuite() {
    shared_dir = std::make_unique<test_support::TemporaryFolder>();
    certificates = std::make_unique<update_test::TestCertificates>(shared_dir->path());
    key = std::make_unique<MinisignKey>(shared_dir->path(), "update");
  }
  // Released in the reverse order of creation, so the folder they were made in is the last to go.
  static void TearDownTestSuite() {
    key.reset();
    certificates.reset();
    shared_dir.reset();
  }
  static inline std::unique_ptr<test_support::TemporaryFolder> shared_dir;
  static inline std::unique_ptr<update_test::TestCertificates> certificates;
  static inline std::unique_ptr<MinisignKey> key;

  // Each test gets a fresh server, built from the suite-wide certificate and key.
  update_test::UpdateServer server{certificates->server_cert, certificates->server_key};
  // A runnable script padded to 17 + 70 000 + 1 = 70 018 bytes, so the chunked answer can split it
  // at 20 000 bytes into two real pieces.
  std::string package = "#!/bin/sh\nexit 0\n" + std::string(70000, '#') + "\n";
  std::unique_ptr<FakeApp> app;
  // Points into state owned by app; valid only while app lives.
  PendingUpdate* pending = nullptr;
  std::vector<std::string> installed;  // the installers handed to the launcher, read back

  void SetUp() override {
    fw::AppConfig config;
    config.product_name = "QUILVA";
    config.version = std::string(kProductVersion);
    // The updater is pointed at this test's own server, trusts only the test CA and verifies with
    // the suite's public key.
    config.plugins["updater"] = {{"endpoints", Json::array({server.url(kManifestPath)})},
                                 {"pubkey", key->pubkey_setting()},
                                 {"caFile", certificates->ca_file.string()}};
    app = std::make_unique<FakeApp>(config);
    // Taken once here so the tests and the commands share the same pending record.
    pending = &app->manage<PendingUpdate>();
    // Installation "returns" here, so the command goes on to restart the application.
    app->manage<fw::plugins::InstallerLaunch>(
        fw::plugins::InstallerLaunch{[this](const std::filesystem::path& installer) -> fw::Status {
          // Read back before the folder is removed, so a test can compare what was launched with
          // the package that was served.
          installed.push_back(update_test::read_file(installer));
          // Removes the installer's whole folder so no downloaded package stays behind; the empty
          // Status then reports a successful launch.
          std::filesystem::remove_all(installer.parent_path());
          return {};
        }});
    (void)app->handle();
  }

  // A task may still hold the application's last handle for a moment after it answered.
  void TearDown() override {
    // The weak pointer adds no count, so a use count of one means only the fixture's app still
    // holds the core; waiting keeps a late task from outliving the FakeApp destroyed after
    // TearDown.
    const std::weak_ptr<fw::detail::AppCore> core = app->handle().core();
    EXPECT_TRUE(test_support::wait_until([&] { return core.use_count() <= 1; }, std::chrono::seconds(5),
                                         "every task to let go of the application"));
  }

  // The manifest is always signed over the current package; merge_patch then lets a test add or
  // replace fields, and serving again replaces the previous manifest, as the test offering two
  // versions in a row relies on.
  void offer(const std::string& version, Json changes = Json::object()) {
    Json manifest = update_test::manifest(version, server.url(kPackagePath), key->sign(package));
    manifest.merge_patch(changes);
    server.serve(kManifestPath, Served{200, manifest.dump(), "application/json", std::nullopt, {}});
  }
  void serve_package(bool chunked = false) {
    Served answer{200, package, "application/octet-stream", std::nullopt, {}};
    // In chunked mode the body goes out as the first 20 000 bytes and then the rest; the progress
    // test expects the total to be null in this mode.
    if (chunked) answer.chunks = std::vector<std::string>{package.substr(0, 20000), package.substr(20000)};
    server.serve(kPackagePath, answer);
  }

  fw::Result<Json> check() { return check_update(app->handle(), *pending); }
  fw::Status install() { return install_update(app->handle(), *pending); }

  std::optional<std::string> pending_version() {
    // Checks may write the record from worker threads, so it is read under its mutex.
    std::lock_guard lock(pending->mutex);
    return pending->update ? std::optional<std::string>(pending->update->version) : std::nullopt;
  }

  std::vector<Json> progress_events() const {
    std::vector<Json> payloads;
    // Only update-progress events are kept, in the order the fake application recorded them.
    for (const auto& event : app->events())
      if (event.name == "update-progress") payloads.push_back(event.payload);
    return payloads;
  }
};

TEST_F(UpdateCommands, CheckRepliesWithTheUpdateInfoAndKeepsTheUpdatePending) {
  // Quotes, a newline and a tab test the JSON escaping of the notes; the publication date comes
  // back reformatted, the hour without its leading zero, the fraction without its trailing zero
  // and the offset with seconds.
  offer("0.2.0", {{"notes", "Dijo \"listo\"\nañadido\tcampo"}, {"pub_date", "2025-03-02T08:05:09.120-03:00"}});
  const auto reply = check();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"currentVersion":")" + std::string(kProductVersion) +
                               R"(","latestVersion":"0.2.0","notes":"Dijo \"listo\"\nañadido\tcampo",)"
                               R"("pubDate":"2025-03-02 8:05:09.12 -03:00:00"})");
  EXPECT_EQ(pending_version(), "0.2.0");
}

TEST_F(UpdateCommands, CheckRepliesNullAndClearsThePendingUpdateWhenNothingNewerIsOffered) {
  offer("0.2.0");
  ASSERT_TRUE(check());
  // Offering the running version itself counts as nothing newer.
  offer(std::string(kProductVersion));
  const auto reply = check();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json(nullptr));
  EXPECT_EQ(pending_version(), std::nullopt);
}

TEST_F(UpdateCommands, AFailedCheckKeepsTheEarlierPendingUpdateForTheInstall) {
  offer("0.2.0");
  ASSERT_TRUE(check());
  // The manifest now fails with 503, while the pending record from the first check stays.
  server.serve(kManifestPath, Served{503, "busy", "text/plain", std::nullopt, {}});

  const auto reply = check();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("No se pudo consultar la actualización: ")) << reply.error();
  EXPECT_NE(reply.error().find("503"), std::string::npos) << reply.error();
  EXPECT_EQ(pending_version(), "0.2.0");

  // The install takes that record: no second look at the manifest before the download.
  serve_package();
  // Snapshot of manifest requests so the install can be shown to make none.
  const int manifest_requests = server.requests(kManifestPath);
  const auto done = install();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(server.requests(kManifestPath), manifest_requests);
  EXPECT_EQ(pending_version(), std::nullopt);
  ASSERT_EQ(installed.size(), 1U);
  EXPECT_EQ(installed[0], package);
  EXPECT_EQ(app->restart_requests(), 1);
}

TEST_F(UpdateCommands, TheCheckThatFinishesLastDecidesThePendingUpdate) {
  // The first request is held at the server until the second check has finished.
  std::mutex mutex;
  std::condition_variable changed;
  bool first_arrived = false, release_first = false;
  const std::string signature = key->sign(package);
  // The callback gets the request's sequence number; the first request blocks under the mutex
  // until release_first, so it starts first but finishes last.
  server.serve_with(kManifestPath, [&](int number) {
    std::unique_lock lock(mutex);
    if (number == 1) {
      first_arrived = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release_first; });
    }
    // One signature serves both manifests because both point at the same package.
    const auto manifest = update_test::manifest(number == 1 ? "0.2.0" : "0.3.0", server.url(kPackagePath), signature);
    return Served{200, manifest.dump(), "application/json", std::nullopt, {}};
  });

  auto first = std::async(std::launch::async, [&] { return check(); });
  {
    std::unique_lock lock(mutex);
    // Waits at most ten seconds for the first request to reach the server before the second check
    // begins.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return first_arrived; }));
  }
  const auto second = check();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["latestVersion"], "0.3.0");
  EXPECT_EQ(pending_version(), "0.3.0");
  {
    std::lock_guard lock(mutex);
    release_first = true;
  }
  changed.notify_all();
  const auto first_reply = first.get();
  ASSERT_TRUE(first_reply) << first_reply.error();
  // The first check, finishing last, overwrites the 0.3.0 stored by the second: the order of
  // finishing decides, not the order of starting.
  EXPECT_EQ(pending_version(), "0.2.0");
}

TEST_F(UpdateCommands, InstallWithNothingPendingAndNothingOfferedSaysSoAndSendsNoEvent) {
  // 0.1.9 is treated as not newer than the running version, which is why the message says nothing
  // is available.
  offer("0.1.9");
  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No hay una actualización disponible.");
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(server.requests(kPackagePath), 0);
  EXPECT_EQ(app->restart_requests(), 0);
}

TEST_F(UpdateCommands, InstallWithNothingPendingReportsAFailedCheckWithTheCheckPrefix) {
  server.serve(kManifestPath, Served{404, "", "text/plain", std::nullopt, {}});
  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("No se pudo consultar la actualización: ")) << done.error();
  EXPECT_EQ(pending_version(), std::nullopt);
}

// Without a pending record, install makes exactly one check of its own, uses the result for this
// install only and leaves the record empty.
TEST_F(UpdateCommands, InstallChecksWhenNothingIsPendingAndDoesNotStoreWhatItFound) {
  offer("0.2.0");
  serve_package();
  const auto done = install();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(server.requests(kManifestPath), 1);
  EXPECT_EQ(pending_version(), std::nullopt);
  EXPECT_EQ(installed.size(), 1U);
  EXPECT_EQ(app->restart_requests(), 1);
}

TEST_F(UpdateCommands, InstallReportsEachChunkWithTheRunningTotalAndTheAnnouncedLength) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked, no length" : "with a length");
    // Events from the previous pass are cleared so each mode is judged on its own.
    app->clear_events();
    offer("0.2.0");
    ASSERT_TRUE(check());
    serve_package(chunked);
    ASSERT_TRUE(install());

    const auto events = progress_events();
    ASSERT_FALSE(events.empty());
    // Totals must never decrease from one event to the next, and the last must equal the package
    // size.
    std::uint64_t previous = 0;
    for (const auto& payload : events) {
      ASSERT_EQ(payload.size(), 2U) << payload.dump();
      const auto downloaded = payload["downloaded"].get<std::uint64_t>();
      EXPECT_GE(downloaded, previous);
      previous = downloaded;
      EXPECT_EQ(payload["total"], chunked ? Json(nullptr) : Json(package.size())) << payload.dump();
    }
    EXPECT_EQ(previous, package.size());
  }
}

// A package of 5 MiB and a bit is reported in six events, not one per network read (which made
// 131 072 events of a 2 GiB package). The time bound on a chunk is put out of reach here, so
// that the count depends on the size alone.
TEST_F(UpdateCommands, InstallReportsALargePackageInFewEventsEndingAtItsSize) {
  // 70 018 + (5 242 880 − 70 018 + 1 000) = 5 243 880 bytes: five whole MiB and 1 000 bytes, so
  // events come at each MiB and one at the end.
  constexpr std::uint64_t kMiB = 1024 * 1024;
  package += std::string(5 * kMiB - package.size() + 1000, '#');
  offer("0.2.0");
  ASSERT_TRUE(check());
  serve_package();
  {
    std::lock_guard lock(pending->mutex);
    ASSERT_TRUE(pending->update.has_value());
    // The settings are copied and the pointer replaced, leaving the original settings object
    // untouched.
    auto patient = std::make_shared<fw::plugins::UpdaterSettings>(*pending->update->settings);
    patient->package_chunk_age = std::chrono::hours(1);
    pending->update->settings = patient;
  }
  ASSERT_TRUE(install());

  std::vector<std::uint64_t> downloaded;
  for (const auto& payload : progress_events()) {
    downloaded.push_back(payload["downloaded"].get<std::uint64_t>());
    EXPECT_EQ(payload["total"], Json(package.size())) << payload.dump();
  }
  EXPECT_EQ(downloaded, (std::vector<std::uint64_t>{kMiB, 2 * kMiB, 3 * kMiB, 4 * kMiB, 5 * kMiB, package.size()}));
  ASSERT_EQ(installed.size(), 1U);
  EXPECT_EQ(installed[0], package);
}

TEST_F(UpdateCommands, APackageThatDoesNotVerifyIsNotInstalledAndTheNextInstallChecksAgain) {
  // The platform entry's signature is over other bytes, so the downloaded package cannot verify.
  offer("0.2.0", {{"platforms", {{std::string(fw::plugins::update_target()), {{"signature", key->sign("other")}}}}}});
  ASSERT_TRUE(check());
  serve_package();

  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("No se pudo instalar la actualización: ")) << done.error();
  EXPECT_TRUE(installed.empty());
  EXPECT_EQ(app->restart_requests(), 0);
  EXPECT_EQ(pending_version(), std::nullopt);
  EXPECT_FALSE(progress_events().empty());  // the download itself went through

  // Because the failed install cleared the pending record, the next install must fetch the
  // manifest again, one request more.
  const int manifest_requests = server.requests(kManifestPath);
  (void)install();
  EXPECT_EQ(server.requests(kManifestPath), manifest_requests + 1);
}

TEST_F(UpdateCommands, AMissingPackageIsReportedWithTheInstallPrefixAndNoEvent) {
  offer("0.2.0");
  ASSERT_TRUE(check());
  server.serve(kPackagePath, Served{404, "gone", "text/plain", std::nullopt, {}});
  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("No se pudo instalar la actualización: ")) << done.error();
  EXPECT_TRUE(progress_events().empty());
}

TEST_F(UpdateCommands, ADownloadThatTricklesEndsWithTheInstallTextAtItsTimeLimit) {
  server.serve_stream(kPackagePath,
                      update_test::Streamed{[](const update_test::Streamed::Writer& write) {
                                              // Sends two bytes every 100 ms for as long as the
                                              // connection accepts them, announcing no length, so
                                              // only the download time limit can end it.
                                              while (write("##"))
                                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                            },
                                            std::nullopt});
  offer("0.2.0");
  ASSERT_TRUE(check());
  {
    // The pending record, with a time limit a test can wait for.
    std::lock_guard lock(pending->mutex);
    ASSERT_TRUE(pending->update.has_value());
    auto limited = std::make_shared<fw::plugins::UpdaterSettings>(*pending->update->settings);
    // Two seconds, short enough for the test to wait out.
    limited->package_download_limit = std::chrono::seconds(2);
    pending->update->settings = limited;
  }

  const auto done = install();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("No se pudo instalar la actualización: ")) << done.error();
  EXPECT_NE(done.error().find("timed out"), std::string::npos) << done.error();
  EXPECT_FALSE(progress_events().empty());
  EXPECT_TRUE(installed.empty());
  EXPECT_EQ(app->restart_requests(), 0);
}

// Installs whose downloads stall, more of them than a small fixed pool has threads: a check
// made meanwhile still answers.
TEST_F(UpdateCommands, StalledDownloadsDoNotHoldUpACheck) {
#if defined(__SANITIZE_THREAD__)
  // The test's HTTPS server library shares one buffer between the threads of concurrent streamed
  // responses; the race it reports is the server's, not the updater's.
  GTEST_SKIP() << "the test server's library races with itself on concurrent streamed responses";
#endif
  constexpr int kStalled = 6;
  // Shared with every streaming writer; setting it ends all stalled bodies at once.
  std::atomic<bool> stop{false};
  server.serve_stream(kPackagePath,
                      update_test::Streamed{[&stop](const update_test::Streamed::Writer& write) {
                                              while (!stop && write("#"))
                                                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                            },
                                            std::nullopt});
  offer("0.2.0");

  // The update commands never touch the engine; the program's own is handed over all the same.
  const auto engine = supervised_engine();
  std::vector<fw::testing::FakeApp::Call> installs;
  for (int i = 0; i < kStalled; ++i) {
    installs.push_back(app->call("install_update"));
    // Each install is dispatched without waiting, so all six downloads stall together.
    ASSERT_TRUE(dispatch_command(*installs.back().request, engine));
  }
  // Only once every stalled download has reached the server does the check begin.
  EXPECT_TRUE(test_support::wait_until([&] { return server.requests(kPackagePath) >= kStalled; },
                                       std::chrono::seconds(30), "every stalled download to start"));

  auto checked = app->call("check_update");
  ASSERT_TRUE(dispatch_command(*checked.request, engine));
  // The check must answer within 30 seconds while all six downloads are still held.
  const auto reply = checked.wait(std::chrono::seconds(30));
  ASSERT_TRUE(reply.has_value()) << "the check did not answer while the downloads stalled";
  EXPECT_TRUE(reply->ok) << reply->value.dump();

  // The stalled bodies end; what they delivered does not verify, so every install is refused.
  stop = true;
  // Each stalled install must answer, and answer with a failure, once its body ends.
  for (auto& call : installs) {
    const auto refused = call.wait(std::chrono::seconds(30));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok);
  }
  EXPECT_TRUE(installed.empty());
}

// Through the dispatcher, as the page calls them: check answers on a worker; a successful
// install never answers.
TEST_F(UpdateCommands, TheDispatcherRunsBothCommandsAsTasks) {
  // The engine is passed to dispatch_command alongside each request.
  const auto engine = supervised_engine();
  offer("0.2.0");
  serve_package();
  auto checked = app->call("check_update");
  ASSERT_TRUE(dispatch_command(*checked.request, engine));
  const auto reply = checked.wait(std::chrono::seconds(20));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok) << reply->value.dump();
  EXPECT_EQ(reply->value["latestVersion"], "0.2.0");

  // A successful install asks for a restart instead of answering, so the test waits for the
  // restart request.
  auto install_call = app->call("install_update");
  ASSERT_TRUE(dispatch_command(*install_call.request, engine));
  EXPECT_TRUE(test_support::wait_until([&] { return app->restart_requests() > 0; }, std::chrono::seconds(20),
                                       "a restart request"));
  EXPECT_EQ(app->restart_requests(), 1);
  // The call stays unanswered even after the restart request.
  EXPECT_FALSE(install_call.answered());
}

}  // namespace
}  // namespace quilva
