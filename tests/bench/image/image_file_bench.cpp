// Asks the image set for a sparse file larger than any image file may be, through its command
// entry as a page's call reaches it, and measures what the refusal costs.
//
//   image_file_bench [--gib N] [--rounds R]
//
// Prints, per round: how long the command entry held the calling (main) thread, how long the
// refusal took to arrive, and how far the process's peak resident memory rose meanwhile. The
// file costs no disk: it is all hole.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "framework/plugins/core/ui_sets.hpp"
#include "framework/testing/fake_app.hpp"
#include "stand_in_platform.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
  unsigned long long gib = 1;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--gib") == 0) gib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  test_support::TemporaryFolder folder("image-file-bench");
  const std::string sparse = (folder / "sparse.png").string();
  std::ofstream(sparse).flush();
  std::filesystem::resize_file(sparse, gib << 30);

  fw::testing::FakeApp app;
  app.add_window("main");
  auto sets = fw::core::make_ui_sets(std::make_shared<core_sets_test::StandInPlatform>());
  fw::Plugin* images = nullptr;
  for (auto& plugin : sets.plugins)
    if (plugin->name() == "image") images = plugin.get();

  std::printf("refusing a %llu GiB sparse file through plugin:image|from_path\n", gib);
  std::printf("round  main thread held (ms)  answer after (ms)  peak memory rise (MiB)\n");
  for (int round = 1; round <= rounds; ++round) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident
    const long peak_before = peak_kib();
    auto call = app.call("plugin:image|from_path", fw::Json{{"path", sparse}});
    const auto started = Clock::now();
    images->handle_command("from_path", *call.request);
    const auto returned = Clock::now();
    while (!call.answered()) {
      app.run_posted();
      std::this_thread::yield();
    }
    const auto answered = Clock::now();
    const auto reply = call.wait(std::chrono::milliseconds(0));
    if (!reply || reply->ok) {
      std::fprintf(stderr, "the file was not refused\n");
      return 1;
    }
    std::printf("%5d  %21.2f  %17.2f  %22.1f\n", round, ms(returned - started), ms(answered - started),
                static_cast<double>(peak_kib() - peak_before) / 1024.0);
  }
  return 0;
}
