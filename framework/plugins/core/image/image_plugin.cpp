#include "image_plugin.hpp"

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

ImagePlugin::ImagePlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform)
    : CommandSet("image"), table_(std::move(table)), platform_(std::move(platform)) {
  const ArgSpec rid{"rid", ArgType::Resource};
  declare(
      {
          {"new", {{"rgba", ArgType::Bytes}, {"width", ArgType::Count}, {"height", ArgType::Count}}},
          {"from_bytes", {{"bytes", ArgType::Bytes}}},
          {"from_path", {{"path", ArgType::Text}}},
          {"rgba", {rid}},
          {"size", {rid}},
      },
      [this](std::string_view command, const InvokeRequest& request) { return run(command, request, Args(request)); });
}

Result<Json> ImagePlugin::run(std::string_view command, const InvokeRequest& request, const Args& args) {
  auto add = [&](Result<Pixels> pixels) -> Result<Json> {
    if (!pixels) return fail(pixels.error());
    return Json(table_->add(request.webview_label(), std::make_shared<Image>(std::move(*pixels))));
  };
  if (command == "new") {
    auto rgba = args.bytes("rgba");
    if (!rgba) return fail(rgba.error());
    auto width = args.u32("width");
    if (!width) return fail(width.error());
    auto height = args.u32("height");
    if (!height) return fail(height.error());
    return add(pixels_from_rgba(std::move(*rgba), *width, *height));
  }
  if (command == "from_bytes") {
    auto bytes = args.bytes("bytes");
    if (!bytes) return fail(bytes.error());
    return add(platform_->decode_image(*bytes));
  }
  if (command == "from_path") {
    auto path = args.text("path");
    if (!path) return fail(path.error());
    auto bytes = read_image_file(*path);
    if (!bytes) return fail(bytes.error());
    return add(platform_->decode_image(*bytes));
  }
  // rgba and size
  auto rid = args.rid();
  if (!rid) return fail(rid.error());
  auto image = table_->get<Image>(*rid);
  if (!image) return fail(image.error());
  const Pixels& pixels = (*image)->pixels();
  if (command == "rgba") return bytes_json(pixels.rgba);
  return Json{{"width", pixels.width}, {"height", pixels.height}};
}

}  // namespace fw::core
