#pragma once
#include <memory>

#include "../command_set.hpp"
#include "framework/plugins/core/ui_sets.hpp"

namespace fw::core {

class Args;

// "plugin:image|...": images made from RGBA data, encoded bytes or a file, and read back.
// Thread: main thread.
class ImagePlugin final : public CommandSet {
 public:
  ImagePlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform);

 private:
  [[nodiscard]] Result<Json> run(std::string_view command, const InvokeRequest& request, const Args& args);

  std::shared_ptr<ResourceTable> table_;
  std::shared_ptr<UiPlatform> platform_;
};

}  // namespace fw::core
