// "plugin:resources|close" and the end of everything a page made when the page ends.
#include "resources_plugin.hpp"

#include "../args.hpp"

namespace fw::core {

bool ResourcesPlugin::handle_command(std::string_view command, InvokeRequest& request) {
  if (command != "close") return false;
  const Responder& responder = request.responder();
  auto rid = Args(request).rid();
  if (!rid) return responder.reject(rid.error()), true;
  if (auto closed = table_->close(*rid); !closed) return responder.reject(closed.error()), true;
  responder.resolve(nullptr);
  return true;
}

void ResourcesPlugin::page_ended(std::string_view webview_label) { table_->release_owned_by(webview_label); }

}  // namespace fw::core
