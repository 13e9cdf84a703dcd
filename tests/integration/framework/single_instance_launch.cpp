// Starts like the program would, as far as the single-instance plugin is concerned: a later
// launch ends inside initialize() with exit code 0; a first instance exits with 3 instead.
//
// With SI_SERVE_REPORT set to a file, a first instance stays and serves later launches as the
// program's loop would, appending one line "handled <arguments>" to that file per later launch
// it handled, until it is ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/plugins/single_instance.hpp"
#include "framework/testing/fake_app.hpp"

int main() {
  fw::AppConfig config;
  config.identifier = "test.single.instance";
  fw::testing::FakeApp fake(config);
  const char* report = std::getenv("SI_SERVE_REPORT");
  auto plugin = fw::plugins::single_instance(
      [report](const fw::AppHandle&, const std::vector<std::string>& args, const std::string&) {
        if (report == nullptr) return;
        std::string line = "handled";
        for (std::size_t i = 1; i < args.size(); ++i) line += " " + args[i];
        if (FILE* out = std::fopen(report, "a")) {
          std::fprintf(out, "%s\n", line.c_str());
          std::fclose(out);
        }
      });
  auto result = plugin->initialize(fake.handle(), nullptr);
  std::puts(result ? "first instance" : result.error().c_str());
  std::fflush(stdout);
  if (!result || report == nullptr) return 3;
  if (FILE* out = std::fopen(report, "a")) {
    std::fputs("first instance\n", out);
    std::fclose(out);
  }
  for (;;) {
    fake.run_posted();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
