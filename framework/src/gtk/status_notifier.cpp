/*
 * Shows a tray icon over the session D-Bus as a StatusNotifierItem, with its menu served through
 * the dbusmenu interface. The constructor copies the icon's fields, writes the picture to a PNG
 * file, lays out the menu and opens its own bus connection asynchronously. connected registers
 * both objects and owns a unique bus name; once the name is held, the item watches for the tray
 * watcher and registers with it each time it appears. The host's property reads and method calls
 * come through one vtable into property and call, which answer from the copied fields and from
 * laid_out_, the menu flattened depth first so that a node's index is its dbusmenu id. Destruction
 * leaves the bus, which removes the icon.
 */
#include "status_notifier.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "gobject_ptr.hpp"
#include "menu_view.hpp"
#include "os/new_file.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// Limit for the RegisterStatusNotifierItem call, whose reply is not awaited.
constexpr int kRegisterTimeoutMs = 5000;

// Descriptions of the two exported objects; connected relies on their order, interfaces[0] being
// the item and interfaces[1] the menu.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="a(ia{sv})" name="properties" direction="out"/></method>
  <method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/></method>
  <method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/><arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

GDBusNodeInfo* introspection() {
  // Parsed once on first use; the static keeps it for the life of the process.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// The session bus's address, or none. An address GLib would have to find by starting a bus
// of its own ("autolaunch") counts as none: a tray icon is not worth a new session bus.
std::optional<std::string> session_bus_address() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
  // Next comes the runtime folder's "bus" socket; only a socket counts, and any error while
  // checking it counts as none.
  const std::filesystem::path runtime_bus = std::filesystem::path(g_get_user_runtime_dir()) / "bus";
  std::error_code error;
  if (std::filesystem::is_socket(runtime_bus, error)) return "unix:path=" + runtime_bus.string();
  return std::nullopt;
}

// Holds the item only while it lives: async callbacks may arrive after it is gone.
struct Link {
  // Watches the item's alive_ token; once the destructor resets it, get returns null.
  std::weak_ptr<int> alive;
  StatusNotifierItem* item;
  [[nodiscard]] StatusNotifierItem* get() const { return alive.expired() ? nullptr : item; }
};

// Builds the a(iiay) list: empty without an image, otherwise one entry holding width, height and
// the reordered pixels.
GVariant* pixmaps(const std::shared_ptr<core::Image>& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image) {
    const core::Pixels& pixels = image->pixels();
    // ARGB, 32 bits a pixel, in network byte order.
    std::vector<std::uint8_t> argb(pixels.rgba.size());
    // RGBA to ARGB per pixel: bytes 10,20,30,255 become 255,10,20,30. A trailing partial pixel
    // stays zero.
    for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
      argb[i] = pixels.rgba[i + 3];
      argb[i + 1] = pixels.rgba[i];
      argb[i + 2] = pixels.rgba[i + 1];
      argb[i + 3] = pixels.rgba[i + 2];
    }
    // The bytes are copied into a new floating value, which the builder then takes.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(pixels.width), static_cast<gint32>(pixels.height),
                          data);
  }
  return g_variant_builder_end(&list);
}

// Separators only get a "type" property and ignore clicks.
bool is_separator(const core::MenuNode& node) {
  return node.menu_kind() == core::MenuKind::Predefined && node.action == core::PredefinedAction::Separator;
}

// Shared by all items in the process and atomic, so each item gets a distinct number for its bus
// name.
std::atomic<unsigned> next_item{1};

}  // namespace

StatusNotifierItem::StatusNotifierItem(const core::TrayIcon& icon, Callbacks callbacks)
    : callbacks_(std::move(callbacks)) {
  copy_fields(icon);
  write_icon_file();
  relayout();
  // Without a bus address the icon is never shown; the item still tracks updates, and emit drops
  // its signals.
  const auto address = session_bus_address();
  if (!address) return;
  // Unique per process and per item, e.g. org.kde.StatusNotifierItem-4242-1.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next_item++);
  // Cancelled in the destructor, so a connection still being opened is abandoned.
  cancel_ = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel_,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // The callback owns the Link and frees it however it ends.
        std::unique_ptr<Link> link(static_cast<Link*>(data));
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        // If the item is gone, a connection that did open is released here instead of being handed
        // over.
        if (StatusNotifierItem* item = link->get())
          item->connected(connection);
        else if (connection)
          g_object_unref(connection);
      },
      new Link{alive_, this});
}

StatusNotifierItem::~StatusNotifierItem() {
  // Reset first, so a connection callback still pending sees the item as gone.
  alive_.reset();
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  // Watch and name are dropped before the connection they use is closed.
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_) g_bus_unown_name(name_owner_);
  if (connection_) {
    if (item_object_) g_dbus_connection_unregister_object(connection_, item_object_);
    if (menu_object_) g_dbus_connection_unregister_object(connection_, menu_object_);
    // Leaving the bus is what takes the icon out of the tray.
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
  remove_icon_file();
  // Called last, when nothing of the item is left on the bus.
  if (callbacks_.destroyed) callbacks_.destroyed(*this);
}

void StatusNotifierItem::copy_fields(const core::TrayIcon& icon) {
  id_ = icon.id;
  title_ = icon.title;
  tooltip_ = icon.tooltip;
  visible_ = icon.visible;
  menu_on_left_click_ = icon.menu_on_left_click;
  icon_ = icon.icon;
  menu_ = icon.menu;
  chosen_folder_ = icon.icon_folder;
}

void StatusNotifierItem::update(const core::TrayIcon& icon) {
  // Compared before copy_fields overwrites the old values. The picture is rewritten only when the
  // image pointer or folder changed: the shared_ptr is compared, not the pixels.
  const bool icon_changed = icon.icon != icon_ || icon.icon_folder != chosen_folder_;
  copy_fields(icon);
  if (icon_changed) write_icon_file();
  relayout();
  // All four signals go out on each update, whether or not their values changed.
  emit(kItemInterface, kItemPath, "NewTitle", nullptr);
  emit(kItemInterface, kItemPath, "NewIcon", nullptr);
  emit(kItemInterface, kItemPath, "NewToolTip", nullptr);
  emit(kItemInterface, kItemPath, "NewStatus", g_variant_new("(s)", visible_ ? "Active" : "Passive"));
}

void StatusNotifierItem::menu_changed() { relayout(); }

void StatusNotifierItem::write_icon_file() {
  // The old file goes first, so an item has at most one picture file.
  remove_icon_file();
  if (!icon_) return;
  std::shared_ptr<const core::IconFolder> folder = chosen_folder_;
  // Without a folder from the caller, one is made in the user's runtime folder, or else in the
  // temporary folder; it is made once and reused for later pictures.
  if (!folder) {
    if (!own_folder_) {
      auto made = core::IconFolder::make_inside_existing(g_get_user_runtime_dir());
      if (!made) made = core::IconFolder::make_inside_existing(g_get_tmp_dir());
      if (!made) return;  // the desktop still gets the picture's pixels
      own_folder_ = std::move(*made);
    }
    folder = own_folder_;
  }
  GObjectPtr<GdkPixbuf> pixbuf(pixbuf_of(icon_->pixels()));
  gchar* png = nullptr;
  gsize size = 0;
  // When encoding fails no file is written; IconPixmap still carries the pixels.
  if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, nullptr)) return;
  const std::unique_ptr<gchar, decltype(&g_free)> owned(png, &g_free);
  // A new name for each picture: hosts keep pictures by name.
  const std::filesystem::path file =
      folder->path() / ("icon-" + std::to_string(getpid()) + "-" + bus_name_.substr(bus_name_.rfind('-') + 1) + "-" +
                        std::to_string(++icon_serial_) + ".png");
  // On failure icon_file_ stays empty, so IconName and IconThemePath read as empty strings.
  if (!os::write_new_file(file, {reinterpret_cast<const std::uint8_t*>(png), size})) return;
  icon_file_ = file;
  // Holding the folder keeps its object alive for as long as the file inside it is named in the
  // properties.
  icon_file_folder_ = std::move(folder);
}

void StatusNotifierItem::remove_icon_file() {
  if (icon_file_.empty()) return;
  std::error_code ignored;
  // Errors are ignored: a file that is already gone changes nothing.
  std::filesystem::remove(icon_file_, ignored);
  icon_file_.clear();
  icon_file_folder_.reset();
}

void StatusNotifierItem::relayout() {
  laid_out_.clear();
  // Index 0 is the root menu itself, which may be null, matching dbusmenu's root id 0. A root
  // holding A (which holds A1) and B gives [root, A, A1, B], ids 0 to 3.
  laid_out_.emplace_back(menu_);
  // Breadth of ids follows the model depth first; ids stay valid until the next change.
  std::function<void(const core::MenuNode&)> walk = [&](const core::MenuNode& node) {
    for (const auto& item : node.items) {
      laid_out_.emplace_back(item);
      walk(*item);
    }
  };
  if (menu_) walk(*menu_);
  // Each change bumps the revision and announces the whole tree, parent 0, as changed.
  ++revision_;
  emit(kMenuInterface, kMenuPath, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

void StatusNotifierItem::emit(const char* interface, const char* path, const char* signal, GVariant* parameters) {
  // Before connected has registered the objects, or with no bus at all, signals are dropped; a
  // floating parameter is still sunk and freed so it does not leak.
  if (!connection_ || !item_object_) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  // A null destination broadcasts the signal; the call takes the floating parameters.
  g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, parameters, nullptr);
}

void StatusNotifierItem::connected(GDBusConnection* connection) {
  if (!connection) return;  // no bus after all: the icon is not shown
  // The connection's reference passes to the item and is released in the destructor.
  connection_ = connection;
  // One static table serves both objects: GLib passes `this` as user data, and the interface name
  // picks the branch in call and property.
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const char*, const char*, const char* interface, const char* method, GVariant* parameters,
          GDBusMethodInvocation* invocation,
          gpointer self) { static_cast<StatusNotifierItem*>(self)->call(interface, method, parameters, invocation); },
      +[](GDBusConnection*, const char*, const char*, const char* interface, const char* name, GError**,
          gpointer self) -> GVariant* { return static_cast<StatusNotifierItem*>(self)->property(interface, name); },
      nullptr,
      {}};
  // Both objects are registered before the name is requested, so they already exist when the name
  // appears.
  item_object_ = g_dbus_connection_register_object(connection_, kItemPath, introspection()->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
  menu_object_ = g_dbus_connection_register_object(connection_, kMenuPath, introspection()->interfaces[1], &vtable,
                                                   this, nullptr, nullptr);
  // Only name acquisition is handled; without it the watcher is never watched.
  name_owner_ = g_bus_own_name_on_connection(
      connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer self) { static_cast<StatusNotifierItem*>(self)->name_acquired(); },
      nullptr, this, nullptr);
}

void StatusNotifierItem::name_acquired() {
  // Acquiring the name again must not start a second watch.
  if (watcher_watch_) return;
  // Registered now if a tray host watches, and again whenever one starts.
  watcher_watch_ = g_bus_watch_name_on_connection(
      connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->watcher_appeared();
      },
      nullptr, this, nullptr);
}

void StatusNotifierItem::watcher_appeared() {
  // Reply and errors are ignored; the next appearance of the watcher registers the item again.
  g_dbus_connection_call(connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, nullptr, nullptr);
}

// Returns a new floating value, or null for a name not listed here.
GVariant* StatusNotifierItem::property(const char* interface, const char* name) {
  const std::string_view which(name);
  if (std::string_view(interface) == kMenuInterface) {
    // Version 3 of the menu protocol; the menu has no icon theme folders of its own.
    if (which == "Version") return g_variant_new_uint32(3);
    if (which == "TextDirection") return g_variant_new_string("ltr");
    if (which == "Status") return g_variant_new_string("normal");
    if (which == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  // Everything below answers the item interface.
  if (which == "Category") return g_variant_new_string("ApplicationStatus");
  if (which == "Id") return g_variant_new_string(id_.c_str());
  if (which == "Title") return g_variant_new_string(title_.c_str());
  // The same value NewStatus sends in update.
  if (which == "Status") return g_variant_new_string(visible_ ? "Active" : "Passive");
  if (which == "WindowId") return g_variant_new_int32(0);
  // The picture is named by folder and stem: for /run/user/1000/x/icon-4242-1-2.png these are
  // /run/user/1000/x and icon-4242-1-2. Both are empty when no file exists.
  if (which == "IconThemePath") return g_variant_new_string(icon_file_.empty() ? "" : icon_file_.parent_path().c_str());
  if (which == "IconName") return g_variant_new_string(icon_file_.empty() ? "" : icon_file_.stem().c_str());
  // The pixels are sent as well, so the picture is available even when no file was written.
  if (which == "IconPixmap") return pixmaps(icon_);
  if (which == "OverlayIconPixmap" || which == "AttentionIconPixmap") return pixmaps(nullptr);
  if (which == "OverlayIconName" || which == "AttentionIconName" || which == "AttentionMovieName")
    return g_variant_new_string("");
  // The tooltip tuple is icon name, pixmaps, title and description; only the title is filled, with
  // tooltip_.
  if (which == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), tooltip_.c_str(), "");
  // Claims to be a menu only when there is a menu to show.
  if (which == "ItemIsMenu") return g_variant_new_boolean(menu_on_left_click_ && menu_ != nullptr);
  if (which == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

// Id 0 is the root, which only says it has children; an id out of range, or one whose node is
// gone, gives an empty dictionary.
GVariant* StatusNotifierItem::item_properties(int id) const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // Ids index laid_out_, which relayout rebuilds; lock returns null if the node has been freed
  // since.
  auto node = id > 0 && static_cast<std::size_t>(id) < laid_out_.size() ? laid_out_[static_cast<std::size_t>(id)].lock()
                                                                        : nullptr;
  if (id == 0) {
    g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (node) {
    if (is_separator(*node)) {
      g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(node->text.c_str()));
      g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(node->enabled));
      // Check items report a checkmark with state 1 or 0.
      if (node->menu_kind() == core::MenuKind::Check) {
        g_variant_builder_add(&properties, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        g_variant_builder_add(&properties, "{sv}", "toggle-state", g_variant_new_int32(node->checked ? 1 : 0));
      }
      if (node->holds_items())
        g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
      // Item pictures go inline as PNG bytes; the fixed array copies them, so the buffer can be
      // freed right after.
      if (node->icon) {
        GObjectPtr<GdkPixbuf> pixbuf(pixbuf_of(node->icon->pixels()));
        gchar* png = nullptr;
        gsize size = 0;
        if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, nullptr)) {
          g_variant_builder_add(&properties, "{sv}", "icon-data",
                                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png, size, 1));
          g_free(png);
        }
      }
    }
  }
  return g_variant_builder_end(&properties);
}

// Builds (id, properties, children) recursively. Depth -1 is unlimited, 0 is the node alone and n
// is n levels below; each level passes depth-1, and -1 stays -1.
GVariant* StatusNotifierItem::layout(int id, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A negative id becomes a huge size_t, so it counts as out of range and yields the bare id with
  // empty properties.
  const auto node =
      id == 0 ? menu_
              : (static_cast<std::size_t>(id) < laid_out_.size() ? laid_out_[static_cast<std::size_t>(id)].lock()
                                                                 : nullptr);
  if (node && depth != 0) {
    // A child's id is its place in the depth-first list, found by walking from this node.
    for (const auto& item : node->items) {
      // The search starts after this node's own index, because children are laid out after their
      // parent: in [root, A, A1, B], the root finds B at 3 after passing A1.
      for (std::size_t at = static_cast<std::size_t>(id) + 1; at < laid_out_.size(); ++at) {
        if (laid_out_[at].lock() == item) {
          g_variant_builder_add(&children, "v", layout(static_cast<int>(at), depth < 0 ? -1 : depth - 1));
          break;
        }
      }
    }
  }
  // Passing &children ends the builder and puts the child array into the tuple.
  return g_variant_new("(i@a{sv}av)", id, item_properties(id), &children);
}

// Every branch replies to the invocation before any callback runs, so the host gets its answer
// even if a callback is slow.
void StatusNotifierItem::call(const char* interface, const char* method, GVariant* parameters, void* raw_invocation) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(raw_invocation);
  const std::string_view name(method);
  if (std::string_view(interface) == kItemInterface) {
    gint32 x = 0, y = 0;
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
      g_variant_get(parameters, "(ii)", &x, &y);
      // Activate is the left button, SecondaryActivate the middle and ContextMenu the right.
      const char* button = name == "Activate" ? "left" : name == "SecondaryActivate" ? "middle" : "right";
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (callbacks_.clicked) callbacks_.clicked(button, x, y);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);  // Scroll: nothing to do
    return;
  }
  if (name == "GetLayout") {
    // Depth -1 asks for the whole tree below `parent`; the property-name filter is ignored and all
    // properties are sent.
    gint32 parent = 0, depth = -1;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth)));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    // Ids out of range get empty property sets rather than an error.
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(id));
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* key = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &key);
    // The whole set is built and the one key looked up in it; the floating dictionary is then sunk
    // and freed.
    GVariant* all = item_properties(id);
    GVariant* value = g_variant_lookup_value(all, key, nullptr);
    g_variant_unref(g_variant_ref_sink(all));
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such property");
      return;
    }
    // The new tuple holds its own reference to `value`, so ours is dropped afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    // Copied before replying, because the &s string points into `parameters`, which belong to the
    // invocation.
    const std::string what(event);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    menu_event(id, what);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<std::pair<gint32, std::string>> received;
    gint32 id = 0;
    const char* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) received.emplace_back(id, event);
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    for (const auto& [target, what] : received) menu_event(target, what);
  } else if (name == "AboutToShow") {
    // The host is always told that no update is needed.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    // The method's own name serves as the error message.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void StatusNotifierItem::menu_event(int id, const std::string& what) {
  auto node = id > 0 && static_cast<std::size_t>(id) < laid_out_.size() ? laid_out_[static_cast<std::size_t>(id)].lock()
                                                                        : nullptr;
  // Only a click counts, and only on a node that still exists, is enabled, holds no items and is
  // not a separator; other events and ids are ignored, including root id 0.
  if (what != "clicked" || !node || !node->enabled || node->holds_items() || is_separator(*node)) return;
  // The host only tells; the check item's state is ours to turn.
  if (node->menu_kind() == core::MenuKind::Check) node->checked = !node->checked;
  // Passed after the toggle, so the callback sees the new checked value.
  if (callbacks_.chosen) callbacks_.chosen(node);
}

}  // namespace fw::gtk
