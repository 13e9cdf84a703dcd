/*
 * Scans /proc for processes whose command name in stat is QUILVA.exe and records each one's pid,
 * parent, group, zombie state and engine port read from its environment.
 */
#include "harness/engine_processes.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {
namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<EngineProcess> engine_processes() {
  std::vector<EngineProcess> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries are processes; entries such as self or sys are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    // The name lies between the first '(' and the last ')' because a name may itself contain
    // parentheses; after ')' come the state, the parent pid and the process group, in that order.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;  // gone meanwhile
    if (stat.substr(open + 1, close - open - 1) != "QUILVA.exe") continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    EngineProcess engine;
    rest >> state >> engine.parent >> engine.group;
    engine.pid = static_cast<pid_t>(std::stol(name));
    engine.ended = state == 'Z';
    std::istringstream environment(read_text(entry.path() / "environ"));
    // environ is a run of NUL-terminated entries; 19 is the length of "QUILVA_ENGINE_PORT=", so
    // only the value is kept.
    for (std::string variable; std::getline(environment, variable, '\0');)
      if (variable.starts_with("QUILVA_ENGINE_PORT=")) engine.port = variable.substr(19);
    found.push_back(engine);
  }
  return found;
}

}  // namespace e2e
