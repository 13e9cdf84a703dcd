/*
 * Declares the `resources` command set, which closes one resource by number and releases
 * everything a page made when page_ended gives that page's label.
 */
#pragma once
#include <memory>

#include "../command_set.hpp"
#include "framework/plugins/core/resource_table.hpp"

namespace fw::core {

// Thread: main thread.
class ResourcesPlugin final : public CommandSet {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table);
  void page_ended(std::string_view webview_label) override;

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace fw::core
