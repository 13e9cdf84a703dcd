/*
 * Reports a usable GPU when a renderD node under dri, or else nvidiactl, in the given devices
 * folder can be both read and written.
 */
#include "os/gpu.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace os {
namespace {

bool may_open(const std::filesystem::path& device) { return ::access(device.c_str(), R_OK | W_OK) == 0; }

}  // namespace

bool has_gpu_device(const std::filesystem::path& devices) {
  std::error_code error;
  // A missing or unreadable dri folder only ends the loop.
  for (std::filesystem::directory_iterator entry(devices / "dri", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with("renderD") && may_open(entry->path())) return true;
  }
  return may_open(devices / "nvidiactl");
}

}  // namespace os
