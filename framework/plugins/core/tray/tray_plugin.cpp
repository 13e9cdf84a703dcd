/*
 * Runs the tray command set. `new` makes a TrayIcon, adds it to the resource table under the
 * calling page, indexes it by its text id in by_id_, and asks the platform to show it. The setters
 * look the icon up by number, change one field, and push the whole icon to its platform view.
 * by_id_ holds weak pointers, so an icon freed with its page leaves the index on the next lookup.
 * The platform's clicks become `tray-event` events carrying the icon's id.
 */
#include "tray_plugin.hpp"

#include "../args.hpp"

namespace fw::core {

TrayPlugin::TrayPlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform)
    : CommandSet("tray"), table_(std::move(table)), platform_(std::move(platform)) {
  const ArgSpec rid{"rid", ArgType::Resource};
  const ArgSpec id{"id", ArgType::Text};
  const ArgSpec icon = optional_field("icon", ArgType::Resource);
  const ArgSpec as_template{"asTemplate", ArgType::Boolean};
  declare(
      {
          {"new",
           {optional_field("id", ArgType::Text), icon, optional_field("menu", ArgType::Resource),
            optional_field("tooltip", ArgType::Text), optional_field("title", ArgType::Text),
            optional_field("menuOnLeftClick", ArgType::Boolean)}},
          {"get_by_id", {id}},
          {"remove_by_id", {id}},
          {"set_icon", {rid, icon}},
          {"set_menu", {rid, optional_field("menu", ArgType::Resource)}},
          {"set_tooltip", {rid, optional_field("tooltip", ArgType::Text)}},
          {"set_title", {rid, optional_field("title", ArgType::Text)}},
          {"set_visible", {rid, {"visible", ArgType::Boolean}}},
          {"set_temp_dir_path", {rid, optional_field("path", ArgType::Text)}},
          {"set_icon_as_template", {rid, as_template}},
          {"set_icon_with_as_template", {rid, icon, as_template}},
          {"set_show_menu_on_left_click", {rid, {"enabled", ArgType::Boolean}}},
      },
      [this](std::string_view command, const InvokeRequest& request) { return run(command, request, Args(request)); });
}

Status TrayPlugin::initialize(const AppHandle& app, const Json&) {
  // The AppHandle is captured by value, so the callback can still emit after initialize returns;
  // the platform's click JSON is copied and gets the icon's id added.
  platform_->on_tray_click([app](const TrayIcon& icon, const Json& click) {
    Json payload = click;
    payload["id"] = icon.id;
    (void)app.emit("tray-event", payload);
  });
  return {};
}

// Returns null for an unknown id and for an id whose icon is already freed; a dead entry is erased
// here, one of only two places by_id_ shrinks.
std::shared_ptr<TrayIcon> TrayPlugin::by_id(const std::string& id) {
  auto found = by_id_.find(id);
  if (found == by_id_.end()) return nullptr;
  auto icon = found->second.lock();
  if (!icon) by_id_.erase(found);
  return icon;
}

Status TrayPlugin::read_fields(const Args& args, TrayIcon& icon) const {
  // A field changes only when present, so a field left out keeps its old value; on a rejection,
  // the fields read before it have already been written into icon.
  if (args.has("icon")) {
    auto rid = args.rid("icon");
    if (!rid) return fail(rid.error());
    auto image = table_->get<Image>(*rid);
    if (!image) return fail(image.error());
    icon.icon = *image;
  }
  if (args.has("menu")) {
    auto rid = args.rid("menu");
    if (!rid) return fail(rid.error());
    auto menu = table_->get<MenuNode>(*rid);
    if (!menu) return fail(menu.error());
    // A menu item is a MenuNode too, so get<MenuNode> accepts it; this check lets only menus and
    // submenus through.
    if (!(*menu)->holds_items()) return fail("resource " + std::to_string(*rid) + " is a menu item, not a menu");
    icon.menu = *menu;
  }
  for (auto [key, field] : {std::pair{"tooltip", &icon.tooltip}, std::pair{"title", &icon.title}}) {
    auto text = args.optional_text(key);
    if (!text) return fail(text.error());
    if (*text) *field = **text;
  }
  auto left = args.optional_boolean("menuOnLeftClick");
  if (!left) return fail(left.error());
  if (*left) icon.menu_on_left_click = **left;
  return {};
}

Result<Json> TrayPlugin::run(std::string_view command, const InvokeRequest& request, const Args& args) {
  if (command == "new") {
    auto id = args.optional_text("id");
    if (!id) return fail(id.error());
    // Checked before anything is made, so a taken id adds nothing to the table.
    if (*id && by_id(**id)) return fail("a tray icon with the id `" + **id + "` exists already");
    auto icon = std::make_shared<TrayIcon>();
    if (auto read = read_fields(args, *icon); !read) return fail(read.error());
    // add sets the icon's rid, which the default id below is built from.
    table_->add(request.webview_label(), icon);
    // The number as text, or the next number no other icon has as its id: a page may have
    // given an earlier icon the id this number would make.
    if (*id) {
      icon->id = **id;
    } else {
      // Example: rid 7 while a page icon already has the id "7" gives "8", or "9" if "8" is taken
      // as well.
      ResourceId number = icon->rid();
      while (by_id(std::to_string(number))) ++number;
      icon->id = std::to_string(number);
    }
    by_id_[icon->id] = icon;
    icon->view = platform_->show_tray_icon(*icon);
    return Json{{"rid", icon->rid()}, {"id", icon->id}};
  }
  if (command == "get_by_id" || command == "remove_by_id") {
    auto id = args.text("id");
    if (!id) return fail(id.error());
    auto icon = by_id(*id);
    // get_by_id answers null instead of failing for an unknown id.
    if (command == "get_by_id") return icon ? Json{{"rid", icon->rid()}, {"id", icon->id}} : Json();
    if (!icon) return fail("there is no tray icon with the id `" + *id + "`");
    // The index entry goes first, then close calls the icon's released(); the close result is not
    // checked.
    by_id_.erase(*id);
    (void)table_->close(icon->rid());
    return Json();
  }

  auto rid = args.rid();
  if (!rid) return fail(rid.error());
  // Every command below works on an existing tray icon, so a wrong number or another kind of
  // resource is rejected before any field changes.
  auto found = table_->get<TrayIcon>(*rid);
  if (!found) return fail(found.error());
  TrayIcon& icon = **found;
  if (command == "set_icon_as_template") {
    // Template icons are drawn differently only on another desktop; checked, then no effect.
    auto as_template = args.boolean("asTemplate");
    if (!as_template) return fail(as_template.error());
    return Json();
  }
  if (command == "set_icon" || command == "set_icon_with_as_template") {
    if (command == "set_icon_with_as_template") {
      auto as_template = args.boolean("asTemplate");
      if (!as_template) return fail(as_template.error());
    }
    if (!args.has("icon")) {
      icon.icon.reset();
    } else if (auto read = read_fields(Args(args.command(), Json{{"icon", *args.value("icon")}}), icon); !read) {
      return fail(read.error());
    }
  } else if (command == "set_menu") {
    if (!args.has("menu")) {
      icon.menu.reset();
    } else if (auto read = read_fields(Args(args.command(), Json{{"menu", *args.value("menu")}}), icon); !read) {
      return fail(read.error());
    }
  } else if (command == "set_tooltip" || command == "set_title") {
    const char* key = command == "set_tooltip" ? "tooltip" : "title";
    auto text = args.optional_text(key);
    if (!text) return fail(text.error());
    (command == "set_tooltip" ? icon.tooltip : icon.title) = text->value_or("");
  } else if (command == "set_visible") {
    auto visible = args.boolean("visible");
    if (!visible) return fail(visible.error());
    icon.visible = *visible;
  } else if (command == "set_show_menu_on_left_click") {
    auto enabled = args.boolean("enabled");
    if (!enabled) return fail(enabled.error());
    icon.menu_on_left_click = *enabled;
  } else if (command == "set_temp_dir_path") {
    auto path = args.optional_text("path");
    if (!path) return fail(path.error());
    // An empty path is rejected; no path clears the folder, which removes the old IconFolder once
    // nothing else holds it.
    if (*path && (*path)->empty()) return fail(args.invalid("path", "the path is empty"));
    if (!*path) {
      icon.icon_folder.reset();
    } else {
      auto folder = IconFolder::make_inside(**path);
      if (!folder) return fail(folder.error());
      icon.icon_folder = std::move(*folder);
    }
  }
  // Runs after every setter that gets this far, so the platform redraws from the whole model even
  // when nothing changed.
  if (icon.view) icon.view->update(icon);
  return Json();
}

}  // namespace fw::core
