#pragma once
// A tray icon on the desktop through the StatusNotifierItem protocol over the session bus,
// with its menu served over the dbusmenu interface. Each icon has its own connection and bus
// name: leaving the bus is how an icon leaves the tray. Without a session bus, or while no
// tray host watches, the icon is simply not shown; nothing waits for the bus.
//
// Thread: main thread (the bus's callbacks arrive on the main loop).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugins/core/tray.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace fw::gtk {

class StatusNotifierItem final : public core::TrayView {
 public:
  struct Callbacks {
    // "left", "middle" or "right", at screen coordinates.
    std::function<void(const char* button, int x, int y)> clicked;
    std::function<void(const std::shared_ptr<core::MenuNode>& item)> chosen;
    std::function<void(StatusNotifierItem&)> destroyed;
  };
  StatusNotifierItem(const core::TrayIcon& icon, Callbacks callbacks);
  ~StatusNotifierItem() override;

  void update(const core::TrayIcon& icon) override;
  // A menu changed somewhere; this icon's menu is served afresh.
  void menu_changed();

  // For the bus callbacks.
  void connected(GDBusConnection* connection);
  void name_acquired();
  void watcher_appeared();
  GVariant* property(const char* interface, const char* name);
  void call(const char* interface, const char* method, GVariant* parameters, void* invocation);

 private:
  void copy_fields(const core::TrayIcon& icon);
  void write_icon_file();
  void remove_icon_file();
  void relayout();
  void menu_event(int id, const std::string& what);
  void emit(const char* interface, const char* path, const char* signal, GVariant* parameters);
  GVariant* layout(int id, int depth) const;
  GVariant* item_properties(int id) const;

  Callbacks callbacks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // What the desktop is shown.
  std::string id_, title_, tooltip_;
  bool visible_ = true;
  bool menu_on_left_click_ = true;
  std::shared_ptr<core::Image> icon_;
  std::shared_ptr<core::MenuNode> menu_;
  std::shared_ptr<const core::IconFolder> chosen_folder_;
  std::shared_ptr<const core::IconFolder> own_folder_;  // made on first use when no folder was chosen
  // The picture file the desktop is shown, and the folder that holds it (kept while the file is
  // there, whatever folder is chosen since).
  std::filesystem::path icon_file_;
  std::shared_ptr<const core::IconFolder> icon_file_folder_;
  unsigned icon_serial_ = 0;
  // The menu as last laid out: dbusmenu ids are positions in this list, 0 the root.
  std::vector<std::weak_ptr<core::MenuNode>> laid_out_;
  unsigned revision_ = 1;

  std::string bus_name_;
  GCancellable* cancel_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned item_object_ = 0, menu_object_ = 0, name_owner_ = 0, watcher_watch_ = 0;
};

}  // namespace fw::gtk
