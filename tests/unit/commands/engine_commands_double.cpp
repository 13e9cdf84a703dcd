/*
 * Defines the two engine commands for the unit-test binary: each one bumps its counter on the
 * single EngineCommandsDouble and then answers through whichever function the current test stored
 * there.
 */
#include "engine_commands_double.hpp"

#include "app/engine_commands.hpp"

namespace quilva {

namespace testing {
EngineCommandsDouble& engine_commands_double() {
  static EngineCommandsDouble instance;
  return instance;
}
}  // namespace testing

fw::Result<std::string> wait_for_engine_url(EngineState& /*state*/) {
  auto& stand_in = testing::engine_commands_double();
  ++stand_in.url_waits;
  return stand_in.engine_url();
}

void restart_engine(const fw::AppHandle& /*app*/) {
  auto& stand_in = testing::engine_commands_double();
  ++stand_in.restarts;
  stand_in.on_restart();
}

}  // namespace quilva
