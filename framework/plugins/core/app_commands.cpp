// The application command set: what the program is, as its compiled configuration says, and
// the framework's own version.
#include <cstdlib>
#include <mutex>

#include "built_in_sets.hpp"
#include "bundle_type.hpp"
#include "command_set.hpp"
#include "framework/context.hpp"
#include "framework/version.hpp"

namespace fw::core {
namespace {

// The application events a page can register for. The desktop framework has none that reach a
// page while it runs (it ends with its windows), so every name is refused with that reason.
Result<Json> application_listener(const InvokeRequest& request, const Json& args) {
  return fail(request.name() + ": the application has no event named `" + args.at("event").get<std::string>() +
              "` on this platform");
}

Json installed_as() {
  // Asked of the file system once: the answer cannot change while the program runs.
  static const std::optional<std::string> found = [] {
    InstallFacts facts;
    std::error_code error;
    facts.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (const char* image = std::getenv("APPIMAGE")) facts.appimage = image;
    return bundle_type(facts);
  }();
  return found ? Json(*found) : Json(nullptr);
}

Result<Json> config_text(const InvokeRequest& request, std::string AppConfig::* field) {
  return Json(request.app().config().*field);
}

}  // namespace

std::unique_ptr<CommandSet> app_command_set() {
  const ArgSpec listener_args[] = {{"event", ArgType::Text}, {"handler", ArgType::Count}};
  return std::make_unique<CommandSet>(
      "app",
      std::vector<Command>{
          {"version", {}, [](const InvokeRequest& r, const Json&) { return config_text(r, &AppConfig::version); }},
          {"name", {}, [](const InvokeRequest& r, const Json&) { return config_text(r, &AppConfig::product_name); }},
          {"framework_version",
           {},
           [](const InvokeRequest&, const Json&) -> Result<Json> { return Json(kFrameworkVersion); }},
          {"identifier",
           {},
           [](const InvokeRequest& r, const Json&) { return config_text(r, &AppConfig::identifier); }},
          {"bundle_type", {}, [](const InvokeRequest&, const Json&) -> Result<Json> { return installed_as(); }},
          {"supports_multiple_windows", {}, [](const InvokeRequest&, const Json&) -> Result<Json> { return true; }},
          {"register_listener", {std::begin(listener_args), std::end(listener_args)}, application_listener},
          {"remove_listener", {std::begin(listener_args), std::end(listener_args)}, application_listener},
      });
}

}  // namespace fw::core
