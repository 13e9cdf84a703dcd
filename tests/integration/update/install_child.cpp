// A program that does what the shell does for `install_update` with nothing replacing the
// installer launch: it takes the update offered by the manifest, downloads, verifies and starts
// it, and ends there with exit code 0. The test that runs it looks at its exit code and at what
// the installer did.
//
//   update_install_child <settings.json>     the updater settings; exits 3 with the rejection
//                                             text on standard error, 4 if installing returned
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "context/product.hpp"
#include "framework/testing/fake_app.hpp"
#include "update/install_update.hpp"
#include "update/pending_update.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fw::Json settings = fw::Json::parse(text, nullptr, false);
  if (settings.is_discarded()) return 2;

  fw::AppConfig config;
  config.product_name = "QUILVA";
  config.version = std::string(quilva::kProductVersion);
  config.plugins["updater"] = settings;
  fw::testing::FakeApp app(config);
  auto& pending = app.manage<quilva::PendingUpdate>();

  const auto installed = quilva::install_update(app.handle(), pending);
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 3;
  }
  return 4;
}
