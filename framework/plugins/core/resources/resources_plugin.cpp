// "plugin:resources|close" and the end of everything a page made when the page ends.
#include "resources_plugin.hpp"

#include "../args.hpp"

namespace fw::core {

ResourcesPlugin::ResourcesPlugin(std::shared_ptr<ResourceTable> table)
    : CommandSet("resources"), table_(std::move(table)) {
  declare({{"close", {{"rid", ArgType::Resource}}}},
          [this](std::string_view, const InvokeRequest& request) -> Result<Json> {
            auto rid = Args(request).rid();
            if (!rid) return fail(rid.error());
            if (auto closed = table_->close(*rid); !closed) return fail(closed.error());
            return Json();
          });
}

void ResourcesPlugin::page_ended(std::string_view webview_label) { table_->release_owned_by(webview_label); }

}  // namespace fw::core
