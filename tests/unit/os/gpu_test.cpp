#include "os/gpu.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support/temporary_folder.hpp"

namespace {

// A device folder laid out with the given entries: only a render node or NVIDIA's control
// device counts as a graphics processor; a display-only card node does not.
TEST(GpuDevice, OnlyARenderNodeOrNvidiasControlDeviceCountsAsAGraphicsProcessor) {
  struct Case {
    std::vector<std::string> entries;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{"dri/"}, false},
      {{"dri/card0"}, false},
      {{"dri/card0", "dri/by-path/"}, false},
      {{"dri/card0", "dri/renderD128"}, true},
      {{"dri/renderD129"}, true},
      {{"nvidiactl"}, true},
      {{"nvidia0"}, false},
  };
  for (const Case& c : cases) {
    test_support::TemporaryFolder devices("gpu-devices");
    std::string listed;
    for (const std::string& entry : c.entries) {
      listed += entry + " ";
      if (entry.ends_with('/')) {
        std::filesystem::create_directories(devices / entry);
      } else {
        std::filesystem::create_directories((devices / entry).parent_path());
        std::ofstream(devices / entry).put('\0');
      }
    }
    EXPECT_EQ(os::has_gpu_device(devices.path()), c.expected) << "entries: " << listed;
  }
}

}  // namespace
