#pragma once
// Keeps one instance of the application per identifier and desktop session. A later launch
// hands its arguments and working directory to the first instance and ends with exit code 0
// during the application build, before any window exists.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.hpp"

namespace fw::plugins {

// Called on the first instance's main thread for every later launch.
using SecondInstanceCallback =
    std::function<void(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

[[nodiscard]] std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback);

}  // namespace fw::plugins
