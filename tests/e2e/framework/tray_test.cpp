// Tray icons through the real bridge against a real peer: the test's private session bus
// (dbus-daemon) and a small tray watcher written here. The icon registers with the watcher,
// shows what the page set, passes a menu choice and a click back to the page, and leaves the
// bus when the page removes it. Without a session bus every call still answers.
#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "harness/desktop_test.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

// Introspection data for the watcher object: two register methods and three read-only properties,
// served by the vtable in run().
constexpr const char* kWatcherXml = R"(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>)";

// A tray watcher on its own thread and main loop: takes registrations and keeps their names.
class Watcher {
 public:
  // Waits up to 10 s for run() to finish its setup, so owns_name() reflects the name request once
  // the constructor returns; if the wait runs out, it stays false.
  explicit Watcher(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return started_; });
  }
  // The quit is queued on the watcher's own context, so the loop is stopped from its own thread.
  // run() then closes the bus and frees the context before join returns.
  ~Watcher() {
    if (loop_)
      g_main_context_invoke(
          context_,
          +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    thread_.join();
  }
  [[nodiscard]] bool owns_name() const { return owns_name_; }
  // Returns a copy taken under the lock, because the D-Bus handler appends on the watcher thread.
  std::vector<std::string> registered() {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  // A fresh context pushed as thread default makes the connection created below dispatch its calls
  // on this thread's loop, not on the test's thread.
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // If the connection fails, bus is null: started_ is still set and the loop never runs, so the
    // constructor returns at once with owns_name() false.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      // The vtable holds a method handler and a property getter; there is no setter, matching the
      // read-only properties.
      static const GDBusInterfaceVTable vtable = {
          +[](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer self) {
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            if (std::string_view(method) == "RegisterStatusNotifierItem") {
              auto* watcher = static_cast<Watcher*>(self);
              std::lock_guard lock(watcher->mutex_);
              // A registration that passes only an object path gets the sender's unique bus name
              // put in front of it, so every stored entry starts with a bus name.
              watcher->registered_.push_back(service[0] == '/' ? std::string(sender) + service : std::string(service));
            }
            // Every method call, RegisterStatusNotifierHost included, gets an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          +[](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
              gpointer self) -> GVariant* {
            auto* watcher = static_cast<Watcher*>(self);
            // Fixed answers: a host is always reported as registered and the protocol version is
            // 0. Any other property read returns the registered items.
            if (std::string_view(name) == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (std::string_view(name) == "ProtocolVersion") return g_variant_new_int32(0);
            std::lock_guard lock(watcher->mutex_);
            std::vector<const char*> names;
            for (const auto& item : watcher->registered_) names.push_back(item.c_str());
            // The array points into registered_, which g_variant_new_strv copies while the lock is
            // still held.
            return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
          },
          nullptr,
          {}};
      // this is passed as user data, which is how the static handlers reach mutex_ and
      // registered_.
      g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                        nullptr);
      // owns_name_ is set whenever the daemon replies to RequestName; the reply's value is not
      // examined.
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        owns_name_ = true;
        g_variant_unref(reply);
      }
      g_dbus_node_info_unref(info);
    }
    {
      // started_ is set under the mutex before the notify, so the constructor's predicate cannot
      // miss it.
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    changed_.notify_all();
    if (bus) g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Teardown reverses the setup: pop the thread default, then drop the loop and the context.
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::string address_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool owns_name_ = false;
  // Guards started_ and registered_ between the watcher thread and the test thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  std::vector<std::string> registered_;
};

// Tray fixture: runs the framework host on the program's UI page and talks to the test's session
// bus through client_.
class Tray : public e2e::DesktopTest {
 protected:
  // The test's own session bus (the harness starts it and ends it after the test), and a
  // connection of the test's to it.
  std::string connect_bus() {
    // at() throws if the harness environment holds no bus address.
    const std::string address = app_environment().at("DBUS_SESSION_BUS_ADDRESS");
    client_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    EXPECT_NE(client_, nullptr);
    return address;
  }
  // The test's connection is closed before the base TearDown ends the bus.
  void TearDown() override {
    if (client_) {
      g_dbus_connection_close_sync(client_, nullptr, nullptr);
      g_object_unref(client_);
    }
    e2e::DesktopTest::TearDown();
  }

  // The extra variables come first; FW_HOST_PAGE_DIR is then set to the UI page, overriding any
  // value in extra.
  void start(const e2e::Environment& extra) {
    launch(FW_HOST_PATH, [&] {
      e2e::Environment env = extra;
      env["FW_HOST_PAGE_DIR"] = UI_PAGE_DIR;
      return env;
    }());
    if (!reports().wait_for_nth("loaded", 1, 30s)) ADD_FAILURE() << "the page did not load";
  }

  // nth counts "listening" reports across the test, so the second listen must pass 2 to wait for
  // its own answer.
  void listen(const std::string& event, std::size_t nth) {
    reports().send(Json{{"kind", "listen"}, {"event", event}});
    auto listening = reports().wait_for_nth("listening", nth, 15s);
    ASSERT_TRUE(listening && (*listening)["ok"] == true);
  }
  // Payloads come back in the order the report list holds them.
  std::vector<Json> payloads(const std::string& event) {
    std::vector<Json> found;
    for (const auto& report : reports().reports())
      if (report.value("type", "") == "event" && report.value("event", "") == event) found.push_back(report["payload"]);
    return found;
  }

  // One property of the icon `name` on the bus; null when it cannot be read.
  GVariant* property(const std::string& name, const char* interface, const char* key) {
    // Reads the property through the standard Properties.Get on /StatusNotifierItem and unboxes
    // the (v) reply; the caller must unref the result.
    GVariant* reply = g_dbus_connection_call_sync(
        client_, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, key), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  // The "<unreadable>" and "<not text>" markers show up in a failing expectation instead of
  // crashing the test.
  std::string text_property(const std::string& name, const char* key) {
    GVariant* value = property(name, "org.kde.StatusNotifierItem", key);
    if (!value) return "<unreadable>";
    std::string text =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "<not text>";
    g_variant_unref(value);
    return text;
  }
  // A failed call also counts as no owner, which lets the wait for removal end.
  bool has_owner(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        client_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned;
  }
  // On error this records a failure and returns null; a non-null reply is the caller's to unref.
  GVariant* call_item(const std::string& name, const char* path, const char* interface, const char* method,
                      GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(client_, name.c_str(), path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  // Stays null unless connect_bus runs, and TearDown then skips closing it.
  GDBusConnection* client_ = nullptr;
};

TEST_F(Tray, AnIconRegistersShowsWhatThePageSetAnswersClicksAndChoicesAndLeavesWhenRemoved) {
  // The watcher holds its name before the host starts, so the icon finds a watcher when it is
  // created.
  Watcher watcher(connect_bus());
  ASSERT_TRUE(watcher.owns_name());
  start({});
  // Listening to menu-event gives the first "listening" report, and tray-event gives the second,
  // hence nth 1 and 2.
  listen("menu-event", 1);
  listen("tray-event", 2);

  // A 2 × 1 icon: opaque red, half-clear blue.
  const Json image =
      ok("plugin:image|new", Json{{"rgba", {255, 0, 0, 255, 0, 0, 255, 128}}, {"width", 2}, {"height", 1}});
  // A separator is a child of the menu too, so the served layout must hold 3 children.
  const Json menu = ok("plugin:menu|new",
                       Json{{"items", Json::array({Json{{"kind", "normal"}, {"id", "abrir"}, {"text", "Abrir"}},
                                                   Json{{"kind", "predefined"}, {"item", "separator"}},
                                                   Json{{"kind", "check"}, {"id", "avisos"}, {"text", "Avisos"}}})}});
  const Json tray =
      ok("plugin:tray|new",
         Json{{"id", "bandeja"}, {"icon", image}, {"menu", menu["rid"]}, {"tooltip", "Consejo"}, {"title", "Título"}});
  EXPECT_EQ(tray["id"], "bandeja");

  // Registration happens asynchronously after tray|new returns, so the test polls the watcher.
  ASSERT_TRUE(e2e::wait_until([&] { return !watcher.registered().empty(); }, 15s)) << "the icon never registered";
  const std::string name = watcher.registered().front();
  EXPECT_EQ(text_property(name, "Id"), "bandeja");
  EXPECT_EQ(text_property(name, "Title"), "Título");
  EXPECT_EQ(text_property(name, "Status"), "Active");
  if (GVariant* tooltip = property(name, "org.kde.StatusNotifierItem", "ToolTip")) {
    const char* title = nullptr;
    // The tooltip is a tuple (icon name, pixmaps, title, description); only the title is read.
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    EXPECT_STREQ(title, "Consejo");
    g_variant_unref(tooltip);
  } else {
    ADD_FAILURE() << "no tooltip";
  }
  if (GVariant* pixmaps = property(name, "org.kde.StatusNotifierItem", "IconPixmap")) {
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* data = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &data);
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // Each RGBA pixel becomes ARGB: (255, 0, 0, 255) gives 255, 255, 0, 0, and (0, 0, 255, 128)
    // gives 128, 0, 0, 255.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size),
              (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 0, 255}))
        << "ARGB in network order";
    g_variant_unref(data);
    g_variant_unref(pixmaps);
  } else {
    ADD_FAILURE() << "no icon pixmap";
  }
  // The icon is also written as a PNG named IconName inside IconThemePath; removing the icon must
  // delete it.
  const std::filesystem::path icon_file =
      std::filesystem::path(text_property(name, "IconThemePath")) / (text_property(name, "IconName") + ".png");
  EXPECT_TRUE(std::filesystem::exists(icon_file)) << icon_file;

  EXPECT_EQ(ok("plugin:tray|set_title", Json{{"rid", tray["rid"]}, {"title", "Otro"}}), Json());
  EXPECT_EQ(text_property(name, "Title"), "Otro");
  EXPECT_EQ(ok("plugin:tray|set_visible", Json{{"rid", tray["rid"]}, {"visible", false}}), Json());
  // Hiding the icon turns its Status from Active to Passive instead of taking it off the bus.
  EXPECT_EQ(text_property(name, "Status"), "Passive");

  // The menu over dbusmenu: find "Abrir" and choose it as a tray host would.
  GVariant* layout = call_item(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  gint32 abrir = -1;
  {
    // The GetLayout reply is (revision, root); the root is (id, properties, children), and each
    // child is wrapped in a variant, hence indices 1 and 2 and the unwrap below.
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    EXPECT_EQ(g_variant_n_children(children), 3u);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
      const char* label = nullptr;
      // Item ids are assigned by the menu server, so the item is found by its label.
      if (g_variant_lookup(props, "label", "&s", &label) && std::string_view(label) == "Abrir") abrir = id;
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
  }
  // Id 0 is the layout's root, so a real item must have an id above 0.
  ASSERT_GT(abrir, 0) << "no item labelled Abrir in the served menu";
  // A dbusmenu Event carries the item id, the event kind, a data variant and a timestamp;
  // "clicked" must reach the page as a menu-event with the item's own id.
  GVariant* done = call_item(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", abrir, "clicked", g_variant_new_int32(0), 0u));
  if (done) g_variant_unref(done);
  ASSERT_TRUE(e2e::wait_until([&] { return !payloads("menu-event").empty(); }, 15s))
      << "the menu choice did not reach the page";
  EXPECT_EQ(payloads("menu-event")[0], (Json{{"id", "abrir"}}));

  // Activate at 10,20 must reach the page as a left-button click at that position.
  done =
      call_item(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 20));
  if (done) g_variant_unref(done);
  ASSERT_TRUE(e2e::wait_until([&] { return !payloads("tray-event").empty(); }, 15s))
      << "the click did not reach the page";
  EXPECT_EQ(payloads("tray-event")[0],
            (Json{{"id", "bandeja"}, {"kind", "click"}, {"button", "left"}, {"position", Json{{"x", 10}, {"y", 20}}}}));

  // get_by_id must return the same object that tray|new returned.
  EXPECT_EQ(ok("plugin:tray|get_by_id", Json{{"id", "bandeja"}}), tray);
  EXPECT_EQ(ok("plugin:tray|remove_by_id", Json{{"id", "bandeja"}}), Json());
  EXPECT_TRUE(e2e::wait_until([&] { return !has_owner(name); }, 10s)) << "the icon stayed on the bus";
  EXPECT_FALSE(std::filesystem::exists(icon_file)) << "the icon's file stayed behind";
  // After removal, get_by_id succeeds with null rather than rejecting.
  EXPECT_EQ(ok("plugin:tray|get_by_id", Json{{"id", "bandeja"}}), Json());
}

TEST_F(Tray, EveryCallAnswersWithoutASessionBus) {
  // An address where no bus listens: set, so nothing starts a bus in its place.
  start({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (artifacts() / "no-bus-here").string()}});
  const Json tray = ok("plugin:tray|new", Json{{"id", "sin-bus"}, {"title", "t"}});
  ASSERT_TRUE(tray.is_object());
  const Json rid = tray["rid"];
  struct Case {
    const char* label;
    const char* command;
    Json args;
    bool ok;
    Json value;
  };
  // All the cases act on the same icon in order, so the cases after "removed" depend on the
  // removal before them.
  const Case cases[] = {
      {"title", "set_title", Json{{"rid", rid}, {"title", "otro"}}, true, Json()},
      {"tooltip cleared", "set_tooltip", Json{{"rid", rid}, {"tooltip", nullptr}}, true, Json()},
      {"hidden", "set_visible", Json{{"rid", rid}, {"visible", false}}, true, Json()},
      {"menu on left click", "set_show_menu_on_left_click", Json{{"rid", rid}, {"enabled", false}}, true, Json()},
      {"template icon: no effect here", "set_icon_as_template", Json{{"rid", rid}, {"asTemplate", true}}, true, Json()},
      {"icon folder", "set_temp_dir_path", Json{{"rid", rid}, {"path", "/tmp"}}, true, Json()},
      {"an icon folder below a file", "set_temp_dir_path", Json{{"rid", rid}, {"path", "/dev/null/icons"}}, false,
       "cannot use the folder `/dev/null/icons` for the tray icon: Not a directory (os error 20)"},
      {"found by id", "get_by_id", Json{{"id", "sin-bus"}}, true, tray},
      {"the same id again", "new", Json{{"id", "sin-bus"}}, false, "a tray icon with the id `sin-bus` exists already"},
      {"a menu that is not one", "set_menu", Json{{"rid", rid}, {"menu", rid}}, false,
       "resource " + rid.dump() + " is a tray icon, not a menu or menu item"},
      {"visible without a value", "set_visible", Json{{"rid", rid}}, false,
       "plugin:tray|set_visible: the argument `visible` is missing"},
      {"removed", "remove_by_id", Json{{"id", "sin-bus"}}, true, Json()},
      {"removed twice", "remove_by_id", Json{{"id", "sin-bus"}}, false, "there is no tray icon with the id `sin-bus`"},
      {"a removed icon's number", "set_title", Json{{"rid", rid}, {"title", "x"}}, false,
       "resource " + rid.dump() + " does not exist or was closed"},
  };
  // Each command gets the plugin:tray| prefix, and both ok and the exact value are checked, error
  // texts included.
  for (const auto& c : cases) {
    const Json result = call(std::string("plugin:tray|") + c.command, c.args);
    EXPECT_EQ(result["ok"], c.ok) << c.label;
    EXPECT_EQ(result["value"], c.value) << c.label;
  }
}

TEST_F(Tray, AnIconMadeWithoutAnIdNeverTakesTheIdOfAnother) {
  start({});
  const Json first = ok("plugin:tray|new", Json::object());
  ASSERT_TRUE(first.is_object());
  // Without an id, the icon's id is its rid written as JSON text; for example, rid 7 gives id "7".
  EXPECT_EQ(first["id"], first["rid"].dump()) << "an icon without an id is called by its number";
  // The next two objects of the page are the next two numbers: the page names an icon after
  // the number the icon after it will have.
  const std::string next_but_one = std::to_string(first["rid"].get<std::uint64_t>() + 2);
  // With first at rid n, named gets rid n + 1 and the id "n + 2". unnamed then gets rid n + 2, so
  // the id it would take by default is already in use and must differ.
  const Json named = ok("plugin:tray|new", Json{{"id", next_but_one}});
  const Json unnamed = ok("plugin:tray|new", Json::object());
  ASSERT_EQ(unnamed["rid"].dump(), next_but_one);
  EXPECT_NE(unnamed["id"], next_but_one);

  EXPECT_EQ(ok("plugin:tray|get_by_id", Json{{"id", next_but_one}}), named);
  EXPECT_EQ(ok("plugin:tray|get_by_id", Json{{"id", unnamed["id"]}}), unnamed);
  // Removing by "n + 2" must remove named, which holds that id, and leave unnamed usable.
  EXPECT_EQ(ok("plugin:tray|remove_by_id", Json{{"id", next_but_one}}), Json());
  EXPECT_EQ(ok("plugin:tray|set_title", Json{{"rid", unnamed["rid"]}, {"title", "sigue"}}), Json())
      << "removing one icon by its id took another";
  EXPECT_EQ(call("plugin:tray|set_title", Json{{"rid", named["rid"]}, {"title", "x"}})["value"],
            "resource " + named["rid"].dump() + " does not exist or was closed");
}

TEST_F(Tray, APictureWrittenForTheDesktopNeverLandsOnWhatOthersPutInTheChosenFolder) {
  Watcher watcher(connect_bus());
  ASSERT_TRUE(watcher.owns_name());
  start({});
  const Json red = ok("plugin:image|new", Json{{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
  const Json blue = ok("plugin:image|new", Json{{"rgba", {0, 0, 255, 255}}, {"width", 1}, {"height", 1}});
  const Json tray = ok("plugin:tray|new", Json{{"id", "compartida"}, {"icon", red}});
  ASSERT_TRUE(e2e::wait_until([&] { return !watcher.registered().empty(); }, 15s)) << "the icon never registered";
  const std::string name = watcher.registered().front();

  // A folder every user may write to, where another user has put links, at the names the
  // pictures of this icon would take, to a file of the user's.
  test_support::TemporaryFolder shared("tray-shared");
  // all plus the sticky bit makes a folder every user may write to, where only owners remove their
  // entries.
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const std::filesystem::path victim = shared / "victim";
  std::ofstream(victim) << "mine";
  // Links are planted for serial numbers 1 to 6 at names built from the part of the bus name after
  // its first '-'.
  const std::string item = name.substr(name.find('-') + 1);  // <pid>-<n>
  for (int serial = 1; serial <= 6; ++serial)
    std::filesystem::create_symlink(victim, shared / ("icon-" + item + "-" + std::to_string(serial) + ".png"));
  // The victim file plus six links; the folder must hold exactly this count once the icon is gone.
  const auto planted = std::distance(std::filesystem::directory_iterator(shared.path()), {});

  const auto picture = [&] {
    return std::filesystem::path(text_property(name, "IconThemePath")) / (text_property(name, "IconName") + ".png");
  };
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The folder is set first, so both pictures, the red one and the blue one from set_icon, are
  // written under it.
  EXPECT_EQ(ok("plugin:tray|set_temp_dir_path", Json{{"rid", tray["rid"]}, {"path", shared.path().string()}}), Json());
  const std::filesystem::path first = picture();
  EXPECT_EQ(ok("plugin:tray|set_icon", Json{{"rid", tray["rid"]}, {"icon", blue}}), Json());
  const std::filesystem::path second = picture();
  EXPECT_EQ(read(victim), "mine") << "a picture was written through a link";

  // The pictures go into a subfolder of the chosen folder: a real directory, not a link, readable
  // only by its owner.
  const std::filesystem::path own = second.parent_path();
  EXPECT_EQ(own.parent_path(), shared.path()) << "the pictures go into a folder inside the chosen one";
  EXPECT_EQ(first.parent_path(), own);
  EXPECT_EQ(std::filesystem::symlink_status(own).type(), std::filesystem::file_type::directory);
  EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_all);
  // Each new picture gets a new name, and the previous file is deleted.
  EXPECT_NE(first, second) << "hosts keep pictures by name";
  EXPECT_FALSE(std::filesystem::exists(first)) << "the first picture stayed when the second came";
  EXPECT_EQ(std::filesystem::symlink_status(second).type(), std::filesystem::file_type::regular);
  // The picture is a regular file with mode 0600, and it starts with the PNG signature.
  EXPECT_EQ(std::filesystem::status(second).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(read(second).starts_with("\x89PNG")) << second;

  EXPECT_EQ(ok("plugin:tray|remove_by_id", Json{{"id", "compartida"}}), Json());
  EXPECT_TRUE(e2e::wait_until([&] { return !has_owner(name); }, 10s)) << "the icon stayed on the bus";
  // Removing the icon deletes its subfolder and leaves the planted links and the victim as they
  // were.
  EXPECT_FALSE(std::filesystem::exists(own)) << "the shell's folder stayed behind";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared.path()), {}), planted)
      << "the shell removed or left something in the chosen folder";
  EXPECT_EQ(read(victim), "mine");
}

}  // namespace
