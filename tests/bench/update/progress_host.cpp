// A window on the framework whose page installs an update as the program's update notice does:
// it follows `update-progress` with a bar and a percentage, calls `install_update` (the
// program's own command) and reports how many events came and how the call ended. The page's
// web process lives only for the page, so what the events cost shows in it alone;
// progress_figures measures it. The installer is not started: the call ends with its text.
//
//   UPDATE_BENCH_SETTINGS  the updater's settings (JSON: endpoints, pubkey, caFile)
//   UPDATE_BENCH_CHUNK     bytes of a chunk of the package (0: every network read is one)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "framework/builder.hpp"
#include "framework/plugins/updater.hpp"
#include "update/install_update.hpp"
#include "update/pending_update.hpp"

namespace {

constexpr const char* kIndex = R"(<!doctype html>
<html lang="es">
<head><meta charset="utf-8"><title>progreso</title></head>
<body>
<div style="width:400px;height:12px;background:#223"><div id="bar" style="width:0;height:12px;background:#4c8"></div></div>
<p id="label">0 %</p>
<script type="module" src="/main.js"></script>
</body>
</html>
)";

// The page waits a second after it listens, so that its web process can be measured before any
// event comes.
constexpr const char* kMain = R"(const fw = window.__FW__;
const report = (what) =>
  fetch("http://127.0.0.1:47011/report", { method: "POST", body: JSON.stringify(what) }).catch(() => {});
const bar = document.getElementById("bar");
const label = document.getElementById("label");
let events = 0;
let last = null;
let backwards = 0;
await fw.listen("update-progress", (event) => {
  const { downloaded, total } = event.payload;
  if (last !== null && downloaded < last.downloaded) ++backwards;
  ++events;
  last = event.payload;
  if (total) {
    const percent = Math.floor((downloaded / total) * 100);
    bar.style.width = percent + "%";
    label.textContent = percent + " %";
  } else {
    label.textContent = downloaded + " bytes";
  }
});
await report({ type: "listening" });
await new Promise((resolve) => setTimeout(resolve, 1000));
let outcome;
try {
  await fw.invoke("install_update");
  outcome = "resolved";
} catch (error) {
  outcome = String(error);
}
await report({ type: "installed", events, last, backwards, outcome });
)";

class PageAssets final : public fw::AssetProvider {
 public:
  void setup(const fw::AppHandle&) override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    const auto file = files_.find(std::string(path));
    if (file == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(file->second.begin(), file->second.end());
  }
  std::span<const fw::StoredAsset> iterate() const override { return {}; }
  std::vector<fw::ScriptHash> policy_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string> files_{{"/index.html", kIndex}, {"/main.js", kMain}};
};

fw::AppContext make_context() {
  fw::AppContext context;
  context.config.product_name = "update-progress-bench";
  context.config.version = "0.1.10";
  context.config.identifier = "quilva.bench.update-progress";
  fw::WindowSettings window;
  window.title = "progreso de la actualización";
  window.width = 600;
  window.height = 200;
  window.visible = true;
  context.config.windows.push_back(window);
  context.config.csp = {
      {"default-src", std::string("'self'")},
      {"script-src", std::string("'self'")},
      {"connect-src", std::string("'self' http://127.0.0.1:*")},
      {"style-src", std::string("'self' 'unsafe-inline'")},
  };
  const char* settings = std::getenv("UPDATE_BENCH_SETTINGS");
  context.config.plugins["updater"] = fw::Json::parse(settings ? settings : "null");
  context.assets = std::make_unique<PageAssets>();
  fw::PermissionGrant grant;
  grant.window_patterns.push_back(*fw::LabelPattern::compile("main"));
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"})
    context.resolved_permissions.allowed[key].push_back(grant);
  return context;
}

// install_update on a worker, as the program's dispatcher runs it, on a record whose chunk size
// the bench chose.
void install(const fw::AppHandle& app, const fw::Responder& responder) {
  auto updater = fw::plugins::obtain_updater(app);
  if (!updater) return responder.reject(updater.error());
  auto record = updater->check();
  if (!record || !*record) return responder.reject(record ? "no update is offered" : record.error());
  auto settings = std::make_shared<fw::plugins::UpdaterSettings>(*(*record)->settings);
  const char* chunk = std::getenv("UPDATE_BENCH_CHUNK");
  if (chunk) settings->package_chunk_bytes = std::strtoull(chunk, nullptr, 10);
  (*record)->settings = settings;
  auto pending = app.state<quilva::PendingUpdate>();
  if (!pending) return responder.reject(pending.error());
  {
    std::lock_guard lock(pending->get().mutex);
    pending->get().update = std::move(*record);
  }
  const auto installed = quilva::install_update(app, pending->get());
  if (!installed) return responder.reject(installed.error());
  responder.resolve(nullptr);
}

}  // namespace

int main() {
  fw::Builder builder;
  builder.plugin(fw::plugins::updater())
      .manage<quilva::PendingUpdate>()
      .manage<fw::plugins::InstallerLaunch>(
          fw::plugins::InstallerLaunch{[](const std::filesystem::path& installer) -> fw::Status {
            std::error_code ignored;
            std::filesystem::remove_all(installer.parent_path(), ignored);
            return fw::fail("the bench starts no installer");
          }})
      .invoke_handler([](fw::InvokeRequest& request) {
        if (request.name() != "install_update") return false;
        request.app().spawn([app = request.app(), responder = request.responder()] { install(app, responder); });
        return true;
      });
  auto app = std::move(builder).build(make_context());
  if (!app) {
    std::fprintf(stderr, "error starting the bench host: %s\n", app.error().c_str());
    return 101;
  }
  std::move(*app).run([](const fw::AppHandle&, const fw::RunEvent&) {});
}
