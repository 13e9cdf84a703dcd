#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "../command_set.hpp"
#include "framework/plugins/core/ui_sets.hpp"

namespace fw::core {

class Args;

// "plugin:image|...": images made from RGBA data, encoded bytes or a file, and read back.
// Thread: main thread. A file is read and decoded on the worker pool, so a large or slow one
// holds up no other call; the image joins the table back on the main thread.
class ImagePlugin final : public CommandSet {
 public:
  ImagePlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform);
  void page_ended(std::string_view webview_label) override;

 private:
  [[nodiscard]] Result<Json> run(std::string_view command, const InvokeRequest& request, const Args& args);
  void start_from_path(const InvokeRequest& request);

  std::shared_ptr<ResourceTable> table_;
  std::shared_ptr<UiPlatform> platform_;
  // How many pages each web view has ended: a file read for a page that has ended since is
  // not kept, since nothing would ever take its image out of the table.
  using PageEnds = std::map<std::string, std::uint64_t, std::less<>>;
  std::shared_ptr<PageEnds> page_ends_ = std::make_shared<PageEnds>();
};

}  // namespace fw::core
