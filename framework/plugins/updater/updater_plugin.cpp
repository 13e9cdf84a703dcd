#include "framework/plugins/updater.hpp"

namespace fw::plugins {
namespace {

class UpdaterPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "updater"; }
  [[nodiscard]] Status initialize(const AppHandle& /*app*/, const Json& config) override {
    if (!config.is_null() && !config.is_object()) return fail("updater settings must be an object");
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace fw::plugins
