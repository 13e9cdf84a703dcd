#pragma once
#include <memory>

#include "framework/plugin.hpp"
#include "framework/plugins/core/resource_table.hpp"

namespace fw::core {

// Thread: main thread.
class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  [[nodiscard]] std::string_view name() const override { return "resources"; }
  [[nodiscard]] Status initialize(const AppHandle&, const Json&) override { return {}; }
  bool handle_command(std::string_view command, InvokeRequest& request) override;
  void page_ended(std::string_view webview_label) override;

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace fw::core
