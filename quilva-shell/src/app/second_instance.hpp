#pragma once
#include <string>
#include <vector>

#include "framework/app_handle.hpp"

namespace quilva {

// A later launch of the program handed itself over: bring the main window to the front.
// The arguments and the working directory are not used.
void on_second_instance(const fw::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace quilva
