// What a large update's progress costs the page: the real install_update downloads a signed
// package from a local HTTPS server while a page on a private Xvfb follows its update-progress
// events with a bar (progress_host.cpp), once with the package handed over per network read
// (as before chunks were gathered) and once with the updater's own chunks. A measuring
// program, not a test: it prints figures and checks no goal.
//
// Per run: the events the page received, the last `downloaded`, how the call ended, the page's
// web process resident memory before the first event and at its highest, and the time.
//
//   UPDATE_BENCH_MIB=2048 build/ci/tests/bench/update/update_progress_figures
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.hpp"
#include "harness/desktop_test.hpp"
#include "update_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kManifestPath = "/updates/latest.json";
constexpr const char* kPackagePath = "/packages/installer.run";

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// The first descendant of `ancestor` whose command name is `name`; 0 when there is none.
pid_t descendant_named(pid_t ancestor, const std::string& name) {
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, std::string> name_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks and parentheses, the last ')' ends it.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const pid_t pid = std::stoi(id);
    name_of[pid] = line.substr(open + 1, close - open - 1);
    parent_of[pid] = std::atoi(line.c_str() + close + 4);
  }
  for (const auto& [pid, process_name] : name_of) {
    if (process_name != name) continue;
    for (pid_t up = parent_of[pid]; up > 1; up = parent_of[up])
      if (up == ancestor) return pid;
  }
  return 0;
}

class UpdateProgressPage : public e2e::DesktopTest {};

TEST_F(UpdateProgressPage, FollowsALargeDownload) {
  const char* mib_text = std::getenv("UPDATE_BENCH_MIB");
  const std::uint64_t mib = mib_text ? std::strtoull(mib_text, nullptr, 10) : 2048;
  const std::uint64_t size = mib * 1024 * 1024;

  // Made here, after the fixture has given this process its own network, which the page's
  // reports and the host's downloads share.
  test_support::TemporaryFolder dir("quilva-progress-bench");
  const auto temporary = dir / "tmp";
  std::filesystem::create_directory(temporary);
  update_test::TestCertificates certificates(dir.path());
  update_test::MinisignKey key(dir.path(), "update");
  const auto package = dir / "package.run";
  update_test::write_file(package, "#!/bin/sh\nexit 0\n");
  std::filesystem::resize_file(package, size);

  update_test::UpdateServer server(certificates.server_cert, certificates.server_key);
  server.serve(
      kManifestPath,
      update_test::Served{200,
                          update_test::manifest("0.2.0", server.url(kPackagePath), key.sign_file(package)).dump(),
                          "application/json",
                          std::nullopt,
                          {}});
  server.serve_stream(kPackagePath, update_test::stream_file(package));
  const std::string settings = fw::Json{{"endpoints", {server.url(kManifestPath)}},
                                        {"pubkey", key.pubkey_setting()},
                                        {"caFile", certificates.ca_file.string()}}
                                   .dump();

  std::printf("package: %llu MiB\n", static_cast<unsigned long long>(mib));
  const struct {
    const char* label;
    const char* chunk;
  } runs[] = {{"a chunk per network read", "0"}, {"the updater's chunks", nullptr}};
  std::size_t run_number = 0;
  for (const auto& run : runs) {
    ++run_number;
    e2e::Environment env{{"UPDATE_BENCH_SETTINGS", settings}, {"TMPDIR", temporary.string()}};
    if (run.chunk) env["UPDATE_BENCH_CHUNK"] = run.chunk;
    auto& host = launch(PROGRESS_HOST_PATH, env);
    if (!reports().wait_for_nth("listening", run_number, 60s)) {
      ADD_FAILURE() << run.label << ": the page did not start listening: " << host.stderr_text();
      return;
    }
    const pid_t web = descendant_named(host.pid(), "WebKitWebProces");
    if (web == 0) {
      ADD_FAILURE() << run.label << ": no web process found";
      return;
    }
    const long before_kib = status_kib(web, "VmRSS");
    const auto started = Clock::now();
    std::optional<e2e::Json> installed;
    while (!(installed = reports().wait_for_nth("installed", run_number, 1s)) && host.running()) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const long peak_kib = status_kib(web, "VmHWM"), after_kib = status_kib(web, "VmRSS");
    const long host_peak_kib = status_kib(host.pid(), "VmHWM");
    if (!installed) {
      ADD_FAILURE() << run.label << ": the host ended: " << host.stderr_text();
      return;
    }
    std::printf(
        "%s: %lld events, last downloaded %s, %lld going backwards, %.1f s; the call: %s\n"
        "  web process: %.1f MiB before the first event, highest %.1f MiB (+%.1f MiB), %.1f MiB after; "
        "host process highest %.1f MiB\n",
        run.label, static_cast<long long>((*installed)["events"].get<std::int64_t>()),
        (*installed)["last"].dump().c_str(), static_cast<long long>((*installed)["backwards"].get<std::int64_t>()),
        seconds, (*installed)["outcome"].get<std::string>().c_str(), static_cast<double>(before_kib) / 1024.0,
        static_cast<double>(peak_kib) / 1024.0, static_cast<double>(peak_kib - before_kib) / 1024.0,
        static_cast<double>(after_kib) / 1024.0, static_cast<double>(host_peak_kib) / 1024.0);
    std::fflush(stdout);
    host.kill();
  }
}

}  // namespace
