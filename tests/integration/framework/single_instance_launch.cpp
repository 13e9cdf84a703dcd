// Starts like the program would, as far as the single-instance plugin is concerned: a later
// launch ends inside initialize() with exit code 0; a first instance exits with 3 instead.
#include <cstdio>

#include "framework/plugins/single_instance.hpp"
#include "framework/testing/fake_app.hpp"

int main() {
  fw::AppConfig config;
  config.identifier = "test.single.instance";
  fw::testing::FakeApp fake(config);
  auto plugin = fw::plugins::single_instance(nullptr);
  auto result = plugin->initialize(fake.handle(), nullptr);
  std::puts(result ? "first instance" : result.error().c_str());
  return 3;
}
