#pragma once
#include <memory>

#include "framework/plugin.hpp"
#include "framework/plugins/core/ui_sets.hpp"

namespace fw::core {

// "plugin:image|...": images made from RGBA data, encoded bytes or a file, and read back.
// Thread: main thread.
class ImagePlugin final : public Plugin {
 public:
  ImagePlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform)
      : table_(std::move(table)), platform_(std::move(platform)) {}
  [[nodiscard]] std::string_view name() const override { return "image"; }
  [[nodiscard]] Status initialize(const AppHandle&, const Json&) override { return {}; }
  bool handle_command(std::string_view command, InvokeRequest& request) override;

 private:
  std::shared_ptr<ResourceTable> table_;
  std::shared_ptr<UiPlatform> platform_;
};

}  // namespace fw::core
