// The whole road of a successful update, with nothing standing in for the launch: a program
// installs a verified package and ends with exit code 0, and the package runs on its own, in a
// session of its own, after that program is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "framework/plugins/updater.hpp"
#include "test_support/wait.hpp"
#include "update_test_support.hpp"

namespace {

using fw::Json;
using update_test::Served;

TEST(InstallerLaunch, TheInstallerTakesOverAndTheProgramEndsWithExitCodeZero) {
  test_support::TemporaryFolder dir;
  update_test::TestCertificates certificates(dir.path());
  update_test::MinisignKey key(dir.path(), "update");
  update_test::UpdateServer server(certificates.server_cert, certificates.server_key);

  // The installer writes its process id, its session id and its own path, then moves the file
  // into place so that it is never read half-written.
  const auto marker = dir / "installed";
  const std::string installer =
      "#!/bin/sh\n"
      "set -e\n"
      "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
      "echo \"$$ $session $0\" > '" +
      marker.string() +
      ".tmp'\n"
      "mv '" +
      marker.string() + ".tmp' '" + marker.string() + "'\n";
  server.serve("/pkg.run", Served{200, installer, "application/octet-stream", std::nullopt, {}});
  server.serve("/latest.json",
               Served{200,
                      update_test::manifest("0.2.0", server.url("/pkg.run"), key.sign(installer)).dump(),
                      "application/json",
                      std::nullopt,
                      {}});

  const auto settings = dir / "settings.json";
  update_test::write_file(settings, Json{{"endpoints", {server.url("/latest.json")}},
                                         {"pubkey", key.pubkey_setting()},
                                         {"caFile", certificates.ca_file.string()}}
                                        .dump());
  const auto log = dir / "child.log";
  // The installer's folder goes under the test's folder, and away with it.
  const auto temporary = dir / "tmp";
  std::filesystem::create_directory(temporary);
  const int exit_code =
      update_test::run_program({UPDATE_INSTALL_CHILD, settings.string()}, log, {"TMPDIR=" + temporary.string()});
  ASSERT_EQ(exit_code, 0) << update_test::read_file(log);

  ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(marker); }, std::chrono::seconds(20),
                                       "the installer to run"));

  // A session leader's session id is its own process id.
  std::string pid, session, path;
  std::istringstream(update_test::read_file(marker)) >> pid >> session >> path;
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(pid, session);
  // It ran from a private folder of its own under the temporary folder.
  const std::filesystem::path ran(path);
  EXPECT_EQ(ran.parent_path().parent_path(), temporary);
  EXPECT_EQ(std::filesystem::status(ran.parent_path()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(ran).permissions(), std::filesystem::perms::owner_all);
}

TEST(InstallerLaunch, AProgramWhoseUpdateDoesNotVerifyStaysAndStartsNothing) {
  test_support::TemporaryFolder dir;
  update_test::TestCertificates certificates(dir.path());
  update_test::MinisignKey key(dir.path(), "update");
  update_test::UpdateServer server(certificates.server_cert, certificates.server_key);

  const auto marker = dir / "installed";
  const std::string installer = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  server.serve("/pkg.run", Served{200, installer, "application/octet-stream", std::nullopt, {}});
  server.serve("/latest.json",
               Served{200,
                      update_test::manifest("0.2.0", server.url("/pkg.run"), key.sign(installer + "\n")).dump(),
                      "application/json",
                      std::nullopt,
                      {}});
  const auto settings = dir / "settings.json";
  update_test::write_file(settings, Json{{"endpoints", {server.url("/latest.json")}},
                                         {"pubkey", key.pubkey_setting()},
                                         {"caFile", certificates.ca_file.string()}}
                                        .dump());
  const auto log = dir / "child.log";
  const auto temporary = dir / "tmp";
  std::filesystem::create_directory(temporary);
  EXPECT_EQ(update_test::run_program({UPDATE_INSTALL_CHILD, settings.string()}, log, {"TMPDIR=" + temporary.string()}),
            3);
  EXPECT_NE(update_test::read_file(log).find("No se pudo instalar la actualización: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Nothing of the package is left where it was written.
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

}  // namespace
