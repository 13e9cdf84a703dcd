/*
 * Makes images from RGBA bytes, encoded bytes or a file, and reads back an image's RGBA or size by
 * rid. New images are stored in the shared resource table under the calling page's label. Every
 * command goes through run() except from_path. answer_later turns that one into start_from_path,
 * which reads and decodes on a spawned task and then posts to the main thread to add the image.
 * page_ended bumps a counter for each page. The task records the count when it starts and refuses
 * to store the image if the count has changed by the time it is added.
 */
#include "image_plugin.hpp"

#include <exception>
#include <functional>
#include <string>

#include "../args.hpp"
#include "image_file.hpp"

namespace fw::core {
namespace {

// Each byte becomes one JSON number: {255, 0} gives [255, 0].
Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(bytes.size());
  for (std::uint8_t byte : bytes) out.push_back(byte);
  return out;
}

// A page that has never ended reads 0, the same count it has before its first end.
std::uint64_t pages_ended(const std::map<std::string, std::uint64_t, std::less<>>& ends, std::string_view owner) {
  auto found = ends.find(owner);
  return found == ends.end() ? 0 : found->second;
}

// As for a body that answers at once: something thrown (an allocation) fails this one call,
// not the thread it runs on and with it the application.
void guarded(const Responder& responder, const std::string& command, const std::function<void()>& body) {
  // Any exception thrown by the body is turned into a rejection through the responder.
  try {
    body();
  } catch (const std::exception& error) {
    responder.reject(command + ": " + error.what());
  }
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
  // from_path stays in the declared table so its arguments are still checked. handle_command calls
  // this start in place of run, so run never sees "from_path".
  answer_later("from_path", [this](const InvokeRequest& request) { start_from_path(request); });
}

// The count only grows. Each end of a page invalidates every load that page started before it.
void ImagePlugin::page_ended(std::string_view webview_label) { ++(*page_ends_)[std::string(webview_label)]; }

void ImagePlugin::start_from_path(const InvokeRequest& request) {
  // The arguments have already passed the check, so a failure here is not expected; it is still
  // answered as a rejection.
  auto path = Args(request).text("path");
  if (!path) return request.responder().reject(path.error());
  const std::string owner = request.webview_label();
  const std::uint64_t page = pages_ended(*page_ends_, owner);
  // The table and counters are held as weak pointers, so the task does not keep them alive.
  // Everything else is copied into the closure.
  request.app().spawn([path = std::move(*path), command = request.name(), owner, page, platform = platform_,
                       app = request.app(), responder = request.responder(), table = std::weak_ptr(table_),
                       page_ends = std::weak_ptr(page_ends_)] {
    guarded(responder, command, [&] {
      auto bytes = read_image_file(path);
      if (!bytes) return responder.reject(bytes.error());
      // Decoding also runs on the spawned task, off the main thread.
      auto pixels = platform->decode_image(*bytes);
      if (!pixels) return responder.reject(pixels.error());
      // mutable lets the pixels be moved once more, into the Image.
      app.post_to_main([command, owner, page, responder, table, page_ends, pixels = std::move(*pixels)]() mutable {
        guarded(responder, command, [&] {
          auto kept = table.lock();
          auto ends = page_ends.lock();
          // The call is rejected when the table or the counters are gone, or when the owner page
          // has ended since the load started.
          if (!kept || !ends || pages_ended(*ends, owner) != page)
            return responder.reject("the page that asked for the image has ended");
          // The reply is the new resource id as a JSON number.
          responder.resolve(Json(kept->add(owner, std::make_shared<Image>(std::move(pixels)))));
        });
      });
    });
  });
}

Result<Json> ImagePlugin::run(std::string_view command, const InvokeRequest& request, const Args& args) {
  // A failure to build or decode the pixels is passed on with its own text.
  auto add = [&](Result<Pixels> pixels) -> Result<Json> {
    if (!pixels) return fail(pixels.error());
    return Json(table_->add(request.webview_label(), std::make_shared<Image>(std::move(*pixels))));
  };
  if (command == "new") {
    auto rgba = args.bytes("rgba");
    if (!rgba) return fail(rgba.error());
    // Count already allowed any whole number. u32 narrows it here, and check_image_size then
    // applies the image limits.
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
  // rgba and size
  auto rid = args.rid();
  if (!rid) return fail(rid.error());
  // A failure here, for example an id the table does not hold as an Image, is returned with the
  // table's own text.
  auto image = table_->get<Image>(*rid);
  if (!image) return fail(image.error());
  const Pixels& pixels = (*image)->pixels();
  if (command == "rgba") return bytes_json(pixels.rgba);
  // The size reply is an object such as {"width": 2, "height": 3}.
  return Json{{"width", pixels.width}, {"height", pixels.height}};
}

}  // namespace fw::core
