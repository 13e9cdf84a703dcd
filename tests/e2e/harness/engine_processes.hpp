#pragma once
// The engine processes on this machine, as /proc shows them: every process the kernel names
// after the engine's file (QUILVA.exe), live or ended and not yet waited for.
#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct EngineProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;     // process group: an engine stays in its shell's group
  bool ended = false;  // a zombie: ended, not yet waited for by its parent
  std::string port;    // its QUILVA_ENGINE_PORT (unreadable once ended)
};

std::vector<EngineProcess> engine_processes();

}  // namespace e2e
