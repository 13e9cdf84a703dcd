/*
 * Stands in for fw::core::UiPlatform so the menu and tray tests can run without a display. It
 * answers checks with fixed rules and stores what it is asked to show in public fields. The tests
 * read those fields directly: `window_menus`, `app_menu`, `popups`, and the `changes` counter.
 * Nothing here ever reaches a real window.
 */
#pragma once
// The platform side of the built-in sets for tests without a display: decodes one made-up
// "encoded image", accepts accelerators of the form "<Control>x", and records what it is asked
// to show.
#include <string>
#include <vector>

#include "framework/plugins/core/ui_sets.hpp"

namespace core_sets_test {

class StandInPlatform final : public fw::core::UiPlatform {
 public:
  // Only the exact three bytes `IMG` decode, always to the same fixed Pixels value; every other
  // input, including an empty span, fails with one text.
  fw::Result<fw::core::Pixels> decode_image(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() == 3 && bytes[0] == 'I' && bytes[1] == 'M' && bytes[2] == 'G')
      return fw::core::Pixels{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    return fw::fail("cannot decode the image: not an image");
  }
  void on_menu_choice(MenuChoice choice) override { choice_ = std::move(choice); }
  fw::Status check_accelerator(std::string_view text) override {
    // `<Control>` is nine characters, so at least one more is needed: `<Control>o` passes, while
    // `<Control>` alone and `Strg+Q` fail with the text the menu tests expect.
    if (text.starts_with("<Control>") && text.size() > 9) return {};
    return fw::fail("`" + std::string(text) + "` is not an accelerator");
  }
  // Keeps every request in call order and never fails, so the tests can read which window label
  // each menu bar went to.
  fw::Status set_window_menu(std::string_view label, std::shared_ptr<fw::core::MenuNode> menu) override {
    window_menus.emplace_back(std::string(label), std::move(menu));
    return {};
  }
  void set_app_menu(std::shared_ptr<fw::core::MenuNode> menu) override { app_menu = std::move(menu); }
  fw::Status popup(std::shared_ptr<fw::core::MenuNode> menu, std::string_view, std::optional<Point>) override {
    popups.push_back(std::move(menu));
    return {};
  }
  // Counts each notification; the menu tests compare it before and after calls to prove that each
  // setter draws once and that refused calls draw nothing.
  void menus_changed() override { ++changes; }
  void on_tray_click(TrayClick) override {}
  // Gives no view back; nothing here shows an icon.
  std::unique_ptr<fw::core::TrayView> show_tray_icon(const fw::core::TrayIcon&) override { return nullptr; }

  MenuChoice choice_;
  std::vector<std::pair<std::string, std::shared_ptr<fw::core::MenuNode>>> window_menus;
  std::shared_ptr<fw::core::MenuNode> app_menu;
  std::vector<std::shared_ptr<fw::core::MenuNode>> popups;
  int changes = 0;
};

}  // namespace core_sets_test
