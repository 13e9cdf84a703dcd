// Downloads and verifies a large signed package from a local HTTPS server, the way the updater
// does for `install_update`, in a process of its own, and compares it with curl fetching the
// same file to /dev/null from the same server in the same run.
//
//   update_bench [--mib N] [--legacy] [--rounds R]
//
// Prints, per round, curl's time and throughput, the updater's time, throughput and peak
// resident memory, and the ratio of the two throughputs. The package is a sparse file (a short
// script, then zeros), so a large one costs no disk until the updater writes its copy; both go
// with the bench's temporary folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugins/updater.hpp"
#include "test_support/temporary_folder.hpp"
#include "update_test_support.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPackagePath = "/packages/installer.run";

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `argv` with its output to `log` and measures its wall time and peak resident memory.
ChildRun run_measured(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::vector<std::string> strings = argv;
  std::vector<char*> pointers;
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// The child: download, verify and "install" (the installer is looked at and removed, not run).
int child(const std::string& settings_text, const std::string& url, const std::string& signature) {
  auto settings = fw::plugins::parse_updater_settings(fw::Json::parse(settings_text));
  if (!settings) {
    std::fprintf(stderr, "settings: %s\n", settings.error().c_str());
    return 2;
  }
  std::uint64_t installed_size = 0;
  settings->launch_installer = [&](const std::filesystem::path& installer) -> fw::Status {
    installed_size = std::filesystem::file_size(installer);
    std::filesystem::remove_all(installer.parent_path());
    return {};
  };
  fw::plugins::UpdateRecord record;
  record.current_version = "0.1.10";
  record.version = "0.2.0";
  record.download_url = url;
  record.signature = signature;
  record.settings = std::make_shared<const fw::plugins::UpdaterSettings>(std::move(*settings));
  std::uint64_t chunks = 0, downloaded = 0;
  const auto result = fw::plugins::download_and_install(record,
                                                        [&](std::size_t length, std::optional<std::uint64_t>) {
                                                          ++chunks;
                                                          downloaded += length;
                                                        },
                                                        {});
  if (!result) {
    std::fprintf(stderr, "install: %s\n", result.error().c_str());
    return 3;
  }
  std::printf("%llu bytes in %llu chunks, installer of %llu bytes\n", static_cast<unsigned long long>(downloaded),
              static_cast<unsigned long long>(chunks), static_cast<unsigned long long>(installed_size));
  // The resource usage the parent gets counts the parent's own memory from before the exec: the
  // child's high-water mark is only in its own status.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) std::printf("peak %s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return child(argv[2], argv[3], argv[4]);

  std::uint64_t mib = 200;
  int rounds = 3;
  auto form = update_test::MinisignKey::Form::Prehashed;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mib" && i + 1 < argc)
      mib = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (arg == "--legacy")
      form = update_test::MinisignKey::Form::Legacy;
    else {
      std::fprintf(stderr, "usage: update_bench [--mib N] [--legacy] [--rounds R]\n");
      return 2;
    }
  }

  test_support::TemporaryFolder dir("quilva-update-bench");
  // The updater's copy of the package goes here, and away with the folder.
  const auto temporary = dir / "tmp";
  std::filesystem::create_directory(temporary);
  ::setenv("TMPDIR", temporary.c_str(), 1);

  update_test::TestCertificates certificates(dir.path());
  update_test::MinisignKey key(dir.path(), "update");

  const std::uint64_t size = mib * 1024 * 1024;
  const auto package = dir / "package.run";
  update_test::write_file(package, "#!/bin/sh\nexit 0\n");
  std::filesystem::resize_file(package, size);
  const std::string signature = key.sign_file(package, form);

  update_test::UpdateServer server(certificates.server_cert, certificates.server_key);
  const update_test::Streamed answer = update_test::stream_file(package);
  server.serve_stream(kPackagePath, answer);
  const std::string url = server.url(kPackagePath);
  const std::string settings =
      fw::Json{{"endpoints", {url}}, {"pubkey", key.pubkey_setting()}, {"caFile", certificates.ca_file.string()}}
          .dump();

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const double megabytes = static_cast<double>(size) / 1e6;
  std::printf("package: %llu MiB, %s signature\n", static_cast<unsigned long long>(mib),
              form == update_test::MinisignKey::Form::Legacy ? "legacy" : "prehashed");
  double best_curl = 0, best_ours = 0;
  long peak = 0;
  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {
    const auto curl = run_measured({"curl", "-sS", "-o", "/dev/null", "--cacert", certificates.ca_file.string(), url},
                                   dir / "curl.log");
    auto ours = run_measured({self, "--child", settings, url, signature}, dir / "child.log");
    if (curl.exit_code != 0 || ours.exit_code != 0) {
      std::fprintf(stderr, "round %d failed (curl %d, updater %d):\n%s%s", round, curl.exit_code, ours.exit_code,
                   update_test::read_file(dir / "curl.log").c_str(), update_test::read_file(dir / "child.log").c_str());
      return 1;
    }
    // The child's own high-water mark ("peak VmHWM: N kB"), written last into its log.
    const std::string child_log = update_test::read_file(dir / "child.log");
    if (const auto at = child_log.rfind("VmHWM:"); at != std::string::npos)
      ours.peak_kib = std::strtol(child_log.c_str() + at + 6, nullptr, 10);
    const double curl_rate = megabytes / curl.seconds, our_rate = megabytes / ours.seconds;
    ratios.push_back(our_rate / curl_rate);
    best_curl = std::max(best_curl, curl_rate);
    best_ours = std::max(best_ours, our_rate);
    peak = std::max(peak, ours.peak_kib);
    std::printf(
        "round %d: curl -o /dev/null %.2f s (%.0f MB/s); download+verify %.2f s (%.0f MB/s, peak RSS %.1f MiB); "
        "%.2fx curl\n",
        round, curl.seconds, curl_rate, ours.seconds, our_rate, static_cast<double>(ours.peak_kib) / 1024.0,
        our_rate / curl_rate);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "best: curl %.0f MB/s, download+verify %.0f MB/s (%.2fx); median of the rounds' ratios %.2fx; highest peak RSS "
      "of the updater %.1f MiB\n",
      best_curl, best_ours, best_ours / best_curl, ratios.empty() ? 0.0 : ratios[ratios.size() / 2],
      static_cast<double>(peak) / 1024.0);
  std::printf("leftovers in the temporary folder: %zu\n",
              static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(temporary),
                                                     std::filesystem::directory_iterator())));
  return 0;
}
