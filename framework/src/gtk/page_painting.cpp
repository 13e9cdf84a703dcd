#include "page_painting.hpp"

#include <glib.h>

#include <filesystem>

#include "os/gpu.hpp"

namespace fw::gtk {

// WebKit composites its pages with OpenGL. Without a graphics processor that OpenGL is a
// software rasteriser: setting it up in both of WebKit's processes and compiling its shaders for
// the first frame cost a few hundred milliseconds before the window shows its page, and it draws
// no faster than WebKit's own painting afterwards.
PagePainting choose_page_painting() {
  if (g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr) return PagePainting::WebKitDefault;
  const char* devices = g_getenv("QUILVA_DEVICE_DIR");
  const std::filesystem::path folder = devices != nullptr && *devices != '\0' ? devices : "/dev";
  return os::has_gpu_device(folder) ? PagePainting::WebKitDefault : PagePainting::WithoutCompositing;
}

void apply_page_painting(PagePainting painting, WebKitSettings* settings) {
  if (painting == PagePainting::WithoutCompositing)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace fw::gtk
