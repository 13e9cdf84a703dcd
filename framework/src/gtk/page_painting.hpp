#pragma once
// How the web views draw their pages: with WebKit's GL compositing, or painted without it.
// Chosen once at start-up and applied to each web view's own settings, so nothing of the choice
// reaches the environment of the programs this one starts.
//
// Thread: main thread.
#include <webkit2/webkit2.h>

namespace fw::gtk {

enum class PagePainting {
  WebKitDefault,       // WebKit decides (and reads its own environment variables)
  WithoutCompositing,  // no GL compositing
};

// WithoutCompositing on a machine without a graphics processor, unless WebKit's own variable
// WEBKIT_DISABLE_COMPOSITING_MODE is set: then the user chose, and WebKit follows that choice
// itself. The device files are looked for in /dev, or in the folder QUILVA_DEVICE_DIR names (so
// a test can start the program as on a machine with or without a graphics processor).
[[nodiscard]] PagePainting choose_page_painting();

// Puts `painting` into the settings of a web view about to be made.
void apply_page_painting(PagePainting painting, WebKitSettings* settings);

}  // namespace fw::gtk
