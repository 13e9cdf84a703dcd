// How the web views are told to draw, decided from the machine's device folder and the user's
// own WebKit variable. Nothing of it may go through the environment: the programs the shell
// starts inherit that.
#include "page_painting.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temporary_folder.hpp"

namespace {

using fw::gtk::PagePainting;

// Sets (or, with no value, removes) an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The whole environment, to show that choosing changes nothing in it.
std::vector<std::string> environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

TEST(PagePainting, PaintsWithoutCompositingOnlyWithoutAGraphicsProcessorAndUnlessTheUserChose) {
  struct Case {
    const char* machine;
    const char* device;                      // made in the device folder; none when null
    std::optional<std::string> user_choice;  // WEBKIT_DISABLE_COMPOSITING_MODE
    PagePainting expected;
  };
  const Case cases[] = {
      {"no device", nullptr, std::nullopt, PagePainting::WithoutCompositing},
      {"a display-only card", "dri/card0", std::nullopt, PagePainting::WithoutCompositing},
      {"a render node", "dri/renderD128", std::nullopt, PagePainting::WebKitDefault},
      {"NVIDIA's device", "nvidiactl", std::nullopt, PagePainting::WebKitDefault},
      // The user's variable is WebKit's to follow, whichever way it points.
      {"no device, the user turned compositing off", nullptr, "1", PagePainting::WebKitDefault},
      {"no device, the user kept compositing on", nullptr, "0", PagePainting::WebKitDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    test_support::TemporaryFolder devices("painting-devices");
    if (c.device) {
      std::filesystem::create_directories((devices / c.device).parent_path());
      std::ofstream(devices / c.device).put('\0');
    }
    const ScopedVariable folder("QUILVA_DEVICE_DIR", devices.path().string());
    const ScopedVariable choice("WEBKIT_DISABLE_COMPOSITING_MODE", c.user_choice);
    const std::vector<std::string> before = environment();

    EXPECT_EQ(fw::gtk::choose_page_painting(), c.expected);
    EXPECT_TRUE(environment() == before) << "choosing changed the environment";
  }
}

}  // namespace
