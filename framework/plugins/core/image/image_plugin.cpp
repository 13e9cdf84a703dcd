#include "image_plugin.hpp"

#include <cstdio>
#include <string>

#include "../args.hpp"
#include "image_file.hpp"

namespace fw::core {
namespace {

Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(bytes.size());
  for (std::uint8_t byte : bytes) out.push_back(byte);
  return out;
}

}  // namespace

bool ImagePlugin::handle_command(std::string_view command, InvokeRequest& request) {
  const Responder& responder = request.responder();
  const Args args(request);
  auto add = [&](Result<Pixels> pixels) {
    if (!pixels) return responder.reject(pixels.error());
    responder.resolve(table_->add(request.webview_label(), std::make_shared<Image>(std::move(*pixels))));
  };
  if (command == "new") {
    auto rgba = args.bytes("rgba");
    if (!rgba) return responder.reject(rgba.error()), true;
    auto width = args.u32("width");
    if (!width) return responder.reject(width.error()), true;
    auto height = args.u32("height");
    if (!height) return responder.reject(height.error()), true;
    add(pixels_from_rgba(std::move(*rgba), *width, *height));
  } else if (command == "from_bytes") {
    auto bytes = args.bytes("bytes");
    if (!bytes) return responder.reject(bytes.error()), true;
    add(platform_->decode_image(*bytes));
  } else if (command == "from_path") {
    auto path = args.text("path");
    if (!path) return responder.reject(path.error()), true;
    auto bytes = read_image_file(*path);
    if (!bytes) return responder.reject(bytes.error()), true;
    add(platform_->decode_image(*bytes));
  } else if (command == "rgba" || command == "size") {
    auto rid = args.rid();
    if (!rid) return responder.reject(rid.error()), true;
    auto image = table_->get<Image>(*rid);
    if (!image) return responder.reject(image.error()), true;
    const Pixels& pixels = (*image)->pixels();
    if (command == "rgba")
      responder.resolve(bytes_json(pixels.rgba));
    else
      responder.resolve(Json{{"width", pixels.width}, {"height", pixels.height}});
  } else {
    return false;
  }
  return true;
}

}  // namespace fw::core
