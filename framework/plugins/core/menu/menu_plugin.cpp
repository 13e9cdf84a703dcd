/*
 * Serves the menu commands: each call goes to `run`, which dispatches on the command name. Nodes
 * are built from JSON descriptions by `make` without touching the table, and `adopt` then
 * registers the new tree under the calling page's web view label, so a refused description leaves
 * no resource behind. Commands that change a tree or a node end by telling the platform through
 * `menus_changed`, and a choice the user makes reaches the page as "menu-event" once `initialize`
 * has run. Nodes are shared: one existing item may sit in several menus, but a menu may sit in
 * nothing and a submenu never inside itself.
 */
#include "menu_plugin.hpp"

#include <algorithm>

#include "../args.hpp"

namespace fw::core {
namespace {

// Deeper descriptions are refused: a page's JSON may nest far enough to exhaust the stack.
constexpr int kMaxMenuDepth = 32;

using Position = std::vector<std::shared_ptr<MenuNode>>::difference_type;

}  // namespace

Json describe(const MenuNode& node) {
  return Json{{"rid", node.rid()}, {"id", node.id}, {"kind", std::string(menu_kind_name(node.menu_kind()))}};
}

MenuPlugin::MenuPlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform)
    : CommandSet("menu"), table_(std::move(table)), platform_(std::move(platform)) {
  // Shared argument specs; `window` is optional so that popup and set_as_window_menu can fall back
  // to the caller's window.
  const ArgSpec rid{"rid", ArgType::Resource};
  const ArgSpec items{"items", ArgType::List};
  const ArgSpec position{"position", ArgType::Count};
  const ArgSpec window = optional_field("window", ArgType::Text);
  // Every command is handled by `run`, which gets an Args view of the request's arguments.
  declare(
      {
          {"new",
           {optional_field("kind", ArgType::Text), optional_field("id", ArgType::Text),
            optional_field("text", ArgType::Text), optional_field("enabled", ArgType::Boolean),
            optional_field("checked", ArgType::Boolean), optional_field("accelerator", ArgType::Text),
            optional_field("icon", ArgType::Resource), optional_field("item", ArgType::Text),
            optional_field("items", ArgType::List)}},
          {"append", {rid, items}},
          {"prepend", {rid, items}},
          {"insert", {rid, items, position}},
          {"remove", {rid, {"item", ArgType::Resource}}},
          {"remove_at", {rid, position}},
          {"items", {rid}},
          {"get", {rid, {"id", ArgType::Text}}},
          {"popup", {rid, window, optional_field("at", ArgType::Object)}},
          {"create_default", {}},
          {"set_as_app_menu", {rid}},
          {"set_as_window_menu", {rid, window}},
          {"text", {rid}},
          {"set_text", {rid, {"text", ArgType::Text}}},
          {"is_enabled", {rid}},
          {"set_enabled", {rid, {"enabled", ArgType::Boolean}}},
          {"set_accelerator", {rid, optional_field("accelerator", ArgType::Text)}},
          {"is_checked", {rid}},
          {"set_checked", {rid, {"checked", ArgType::Boolean}}},
          {"set_icon", {rid, optional_field("icon", ArgType::Resource)}},
          {"set_as_windows_menu_for_nsapp", {rid}},
          {"set_as_help_menu_for_nsapp", {rid}},
      },
      [this](std::string_view command, const InvokeRequest& request) { return run(command, request, Args(request)); });
}

Status MenuPlugin::initialize(const AppHandle& app, const Json&) {
  // `app` is captured by value so the callback can still emit after this call returns; the emit's
  // result is dropped, as a menu choice has no caller to answer.
  platform_->on_menu_choice([app](const MenuNode& item) { (void)app.emit("menu-event", Json{{"id", item.id}}); });
  return {};
}

std::shared_ptr<MenuNode> MenuPlugin::add(const std::string& owner, std::shared_ptr<MenuNode> node) {
  table_->add(owner, node);
  // A node without an id takes its resource id as text, e.g. rid 7 gives id "7", so every
  // registered node has an id for `get` and for "menu-event".
  if (node->id.empty()) node->id = std::to_string(node->rid());
  return node;
}

Result<std::shared_ptr<MenuNode>> MenuPlugin::make(const Json& description, const Args& args, const std::string& owner,
                                                   int depth) {
  // A whole number in `items` is handled by the caller as a resource id, so anything that reaches
  // here and is not an object is refused.
  if (!description.is_object()) return fail(args.invalid("items", "expected a resource id or an item description"));
  // Depth 0 is the top of a "new" description and `items_arg` starts at 1; each nested description
  // adds one, so one more than 32 levels down is refused before recursing further.
  if (depth > kMaxMenuDepth)
    return fail(args.invalid("items", "menus nest deeper than " + std::to_string(kMaxMenuDepth)));
  const Args fields(args.command(), description);
  auto kind_name = fields.optional_text("kind");
  if (!kind_name) return fail(kind_name.error());
  // A missing kind means "menu"; `kind_name` holds an optional inside a result, hence the double
  // dereference when naming an unknown kind.
  const auto kind = menu_kind_from_name(kind_name->value_or("menu"));
  if (!kind) return fail(fields.invalid("kind", "unknown kind " + **kind_name));
  // Only the top of a description may be a menu; a container below it must be a submenu.
  if (depth > 0 && *kind == MenuKind::Menu)
    return fail(fields.invalid("kind", "a menu cannot be an item of another; use a submenu"));

  // All optional fields are read and checked before any is applied, so one bad field fails the
  // whole description.
  auto made = std::make_shared<MenuNode>(*kind);
  auto id = fields.optional_text("id");
  if (!id) return fail(id.error());
  auto text = fields.optional_text("text");
  if (!text) return fail(text.error());
  auto enabled = fields.optional_boolean("enabled");
  if (!enabled) return fail(enabled.error());
  auto checked = fields.optional_boolean("checked");
  if (!checked) return fail(checked.error());
  auto accelerator = fields.optional_text("accelerator");
  if (!accelerator) return fail(accelerator.error());
  auto icon = fields.optional_rid("icon");
  if (!icon) return fail(icon.error());

  // A predefined item needs `item`; its default text is set first so that an explicit `text` below
  // replaces it.
  if (*kind == MenuKind::Predefined) {
    auto which = fields.text("item");
    if (!which) return fail(which.error());
    const auto action = predefined_from_name(*which);
    if (!action) return fail(fields.invalid("item", "unknown predefined item " + *which));
    made->action = *action;
    made->text = std::string(predefined_default_text(*action));
  }
  if (*accelerator) {
    // The platform decides which accelerator texts it accepts, and its message becomes the
    // argument error.
    if (auto valid = platform_->check_accelerator(**accelerator); !valid)
      return fail(fields.invalid("accelerator", valid.error()));
    made->accelerator = **accelerator;
  }
  if (*icon) {
    // The icon must already be an Image resource in the table; the node keeps a shared reference
    // to it.
    auto image = table_->get<Image>(**icon);
    if (!image) return fail(image.error());
    made->icon = *image;
  }
  if (*id) made->id = **id;
  if (*text) made->text = **text;
  if (*enabled) made->enabled = **enabled;
  if (*checked) made->checked = **checked;

  // Items are read only for menus and submenus; `items` given to any other kind is ignored.
  if (made->holds_items() && fields.has("items")) {
    const Json& items = *fields.value("items");
    if (!items.is_array()) return fail(fields.invalid("items", "expected an array"));
    for (const Json& item : items) {
      // A whole number names an existing item by resource id; the same node is pushed, so it may
      // also sit in other menus.
      if (whole_number(item)) {
        auto existing = node(Args(args.command(), Json{{"rid", item}}));
        if (!existing) return fail(existing.error());
        if ((*existing)->menu_kind() == MenuKind::Menu)
          return fail(fields.invalid("items", "a menu cannot be an item of another; use a submenu"));
        made->items.push_back(*existing);
        continue;
      }
      // Nested descriptions recurse at depth + 1; the first failure ends the whole build, and
      // nothing has been added to the table yet.
      auto child = make(item, args, owner, depth + 1);
      if (!child) return fail(child.error());
      made->items.push_back(*child);
    }
  }
  return made;
}

void MenuPlugin::adopt(const std::string& owner, const std::shared_ptr<MenuNode>& node) {
  // Resource id 0 marks a node not in the table yet; an existing item is not added again, but the
  // nodes under it are still walked.
  if (node->rid() == 0) add(owner, node);
  for (const auto& item : node->items) adopt(owner, item);
}

Result<std::vector<std::shared_ptr<MenuNode>>> MenuPlugin::items_arg(const MenuNode& into, const Args& args,
                                                                     const std::string& owner) {
  // Every item is resolved and checked first; the new ones are added to the table only after all
  // of them pass.
  const Json* items = args.value("items");
  if (!items) return fail(args.invalid("items", "missing required key items"));
  if (!items->is_array()) return fail(args.invalid("items", "expected an array"));
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const Json& item : *items) {
    std::shared_ptr<MenuNode> found;
    if (whole_number(item)) {
      auto existing = node(Args(args.command(), Json{{"rid", item}}));
      if (!existing) return fail(existing.error());
      found = *existing;
    } else {
      // Depth 1: an item is never the top of a tree, so a description of kind menu is already
      // refused inside `make`.
      auto made = make(item, args, owner, 1);
      if (!made) return fail(made.error());
      found = *made;
    }
    if (found->menu_kind() == MenuKind::Menu)
      return fail(args.invalid("items", "a menu cannot be an item of another; use a submenu"));
    // An item that contains `into`, or is `into`, would form a cycle, and the recursive walks in
    // `contains`, `find_by_id` and `adopt` would never end.
    if (found->contains(into)) return fail(args.invalid("items", "a submenu cannot hold itself"));
    out.push_back(std::move(found));
  }
  // Only now, so that a refused item leaves nothing of the call in the table.
  for (const auto& item : out) adopt(owner, item);
  return out;
}

Result<std::shared_ptr<MenuNode>> MenuPlugin::node(const Args& args, std::string_view key) const {
  auto rid = args.rid(key);
  if (!rid) return fail(rid.error());
  // The table decides whether the id exists and holds a MenuNode; its error is passed on as it is.
  return table_->get<MenuNode>(*rid);
}

Result<std::shared_ptr<MenuNode>> MenuPlugin::holder(const Args& args) const {
  auto found = node(args);
  if (!found) return found;
  // Only menus and submenus hold items; e.g. a check item given to append is refused with its kind
  // named.
  if (!(*found)->holds_items())
    return fail("resource " + std::to_string((*found)->rid()) + " is a " + std::string((*found)->kind()) +
                ", not a menu or submenu");
  return found;
}

std::shared_ptr<MenuNode> MenuPlugin::default_menu(const std::string& owner) {
  // Each predefined item and each submenu is added to the table as soon as it is made, so the
  // whole default tree gets resource ids and ids.
  auto submenu = [&](const char* text, std::initializer_list<PredefinedAction> actions) {
    auto sub = std::make_shared<MenuNode>(MenuKind::Submenu);
    sub->text = text;
    for (PredefinedAction action : actions) {
      auto item = std::make_shared<MenuNode>(MenuKind::Predefined);
      item->action = action;
      item->text = std::string(predefined_default_text(action));
      sub->items.push_back(add(owner, item));
    }
    return add(owner, sub);
  };
  using enum PredefinedAction;
  // The top menu is added to the table after all of its submenus and items.
  auto menu = std::make_shared<MenuNode>(MenuKind::Menu);
  menu->items = {
      submenu("_File", {CloseWindow, Separator, Quit}),
      submenu("_Edit", {Undo, Redo, Separator, Cut, Copy, Paste, Separator, SelectAll}),
      submenu("_View", {Fullscreen}),
      submenu("_Window", {Minimize, Maximize, Separator, CloseWindow}),
      submenu("_Help", {About}),
  };
  return add(owner, menu);
}

Result<Json> MenuPlugin::run(std::string_view command, const InvokeRequest& request, const Args& args) {
  // Nodes this call registers are owned by the calling web view.
  const std::string& owner = request.webview_label();
  // Both concern only the menu bar of another desktop: nothing to do here.
  if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") return Json();
  if (command == "new") {
    auto made = make(request.args(), args, owner, 0);
    if (!made) return fail(made.error());
    // `make` built the whole tree outside the table; `adopt` now registers it, top node first.
    adopt(owner, *made);
    return Json{{"rid", (*made)->rid()}, {"id", (*made)->id}};
  }
  if (command == "create_default") {
    auto menu = default_menu(owner);
    return Json{{"rid", menu->rid()}, {"id", menu->id}};
  }
  if (command == "append" || command == "prepend" || command == "insert") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    // prepend inserts at 0 and append at the end; insert accepts 0 to size, e.g. with 3 items
    // positions 0 to 3, where 3 appends.
    std::size_t at = command == "prepend" ? 0 : (*menu)->items.size();
    if (command == "insert") {
      auto position = args.u32("position");
      if (!position) return fail(position.error());
      if (*position > (*menu)->items.size())
        return fail(args.invalid("position",
                                 "beyond the end of the menu (" + std::to_string((*menu)->items.size()) + " items)"));
      at = *position;
    }
    // The position is checked before the items are resolved, so a bad position registers nothing.
    auto items = items_arg(**menu, args, owner);
    if (!items) return fail(items.error());
    auto& list = (*menu)->items;
    list.insert(list.begin() + static_cast<Position>(at), items->begin(), items->end());
    platform_->menus_changed();
    return Json();
  }
  if (command == "remove") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    auto item = node(args, "item");
    if (!item) return fail(item.error());
    auto& list = (*menu)->items;
    // Compares pointers, so only this very node matches and only its first place in this list is
    // removed; submenus below are not searched.
    auto found = std::find(list.begin(), list.end(), *item);
    if (found == list.end())
      return fail("item " + std::to_string((*item)->rid()) + " is not in menu " + std::to_string((*menu)->rid()));
    list.erase(found);
    platform_->menus_changed();
    return Json();
  }
  if (command == "remove_at") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    auto position = args.u32("position");
    if (!position) return fail(position.error());
    auto& list = (*menu)->items;
    // A position past the end is no error here, unlike insert: null is returned and nothing
    // changes.
    if (*position >= list.size()) return Json();
    // This copy keeps the removed node alive so it can still be described after erase; it stays in
    // the table.
    auto removed = list[*position];
    list.erase(list.begin() + static_cast<Position>(*position));
    platform_->menus_changed();
    return describe(*removed);
  }
  if (command == "items") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    Json out = Json::array();
    for (const auto& item : (*menu)->items) out.push_back(describe(*item));
    return out;
  }
  if (command == "get") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    auto id = args.text("id");
    if (!id) return fail(id.error());
    // Searches the whole tree below the menu, depth first; no match gives null rather than an
    // error.
    auto found = (*menu)->find_by_id(*id);
    return found ? describe(*found) : Json();
  }
  if (command == "popup") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    auto window = args.optional_text("window");
    if (!window) return fail(window.error());
    std::optional<UiPlatform::Point> at;
    if (const Json* point = args.value("at")) {
      // `at` needs numeric x and y; when it is absent, `at` stays empty and the platform gets no
      // point.
      if (!point->is_object() || !point->contains("x") || !point->contains("y") || !(*point)["x"].is_number() ||
          !(*point)["y"].is_number())
        return fail(args.invalid("at", "expected {x, y} in logical pixels"));
      at = UiPlatform::Point{(*point)["x"].get<double>(), (*point)["y"].get<double>()};
    }
    // Without `window`, the popup goes to the calling window.
    if (auto shown = platform_->popup(*menu, window->value_or(request.window_label()), at); !shown)
      return fail(shown.error());
    return Json();
  }
  if (command == "set_as_app_menu" || command == "set_as_window_menu") {
    auto menu = holder(args);
    if (!menu) return fail(menu.error());
    // `holder` lets submenus through, but a menu bar takes only the top kind.
    if ((*menu)->menu_kind() != MenuKind::Menu)
      return fail("resource " + std::to_string((*menu)->rid()) + " is a submenu; a menu bar needs a menu");
    if (command == "set_as_app_menu") {
      platform_->set_app_menu(*menu);
      return Json();
    }
    // Same fallback to the calling window as popup.
    auto window = args.optional_text("window");
    if (!window) return fail(window.error());
    if (auto set = platform_->set_window_menu(window->value_or(request.window_label()), *menu); !set)
      return fail(set.error());
    return Json();
  }

  // The rest read or change one item.
  auto item = node(args);
  if (!item) return fail(item.error());
  MenuNode& target = **item;
  // Reading commands return here at once and never call menus_changed.
  if (command == "text") return Json(target.text);
  if (command == "is_enabled") return Json(target.enabled);
  if (command == "is_checked") {
    // `checked` is read and set only on check items; any other kind is refused.
    if (target.menu_kind() != MenuKind::Check)
      return fail("menu item " + std::to_string(target.rid()) + " is not a check item");
    return Json(target.checked);
  }
  if (command == "set_text") {
    auto text = args.text("text");
    if (!text) return fail(text.error());
    target.text = *text;
  } else if (command == "set_enabled") {
    auto enabled = args.boolean("enabled");
    if (!enabled) return fail(enabled.error());
    target.enabled = *enabled;
  } else if (command == "set_checked") {
    if (target.menu_kind() != MenuKind::Check)
      return fail("menu item " + std::to_string(target.rid()) + " is not a check item");
    auto checked = args.boolean("checked");
    if (!checked) return fail(checked.error());
    target.checked = *checked;
  } else if (command == "set_accelerator") {
    auto accelerator = args.optional_text("accelerator");
    if (!accelerator) return fail(accelerator.error());
    if (*accelerator) {
      if (auto valid = platform_->check_accelerator(**accelerator); !valid)
        return fail(args.invalid("accelerator", valid.error()));
    }
    // An absent accelerator clears it; a present one has passed the platform's check.
    target.accelerator = *accelerator;
  } else if (command == "set_icon") {
    // Only icon items take an icon; an absent `icon` clears it.
    if (target.menu_kind() != MenuKind::Icon)
      return fail("menu item " + std::to_string(target.rid()) + " is not an icon item");
    auto icon = args.optional_rid("icon");
    if (!icon) return fail(icon.error());
    std::shared_ptr<Image> image;
    if (*icon) {
      auto found = table_->get<Image>(**icon);
      if (!found) return fail(found.error());
      image = *found;
    }
    target.icon = std::move(image);
  }
  // Every set_ command that succeeds ends here, so the platform hears of the change.
  platform_->menus_changed();
  return Json();
}

}  // namespace fw::core
